#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vorel/definitions/parse.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = vorel::definitions::parse_ds_xml(text);
  if (!result) (void)vorel::definitions::to_text(result.error());
  return 0;
}
