#include <vorel/platform/http/router.hpp>
