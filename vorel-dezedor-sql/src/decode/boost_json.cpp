// The compiled part of Boost.JSON (error categories and the like), alone in its file so that it
// adds no symbol of ours beside Boost's own.
#include <boost/json/src.hpp>
