// The game in a browser page: the page's address may choose the mouse
// (?mouse=none|2|3) and the random seed (?seed=N); the records directory
// lives in the browser's storage.
#include <emscripten.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/web/web_host.h"
#include "platform/machine.h"
#include "play/program.h"

namespace {

// clang-format off
EM_JS(int, tarvo_query, (const char* name, char* value, int size), {
  const found = new URLSearchParams(location.search).get(UTF8ToString(name));
  if (found === null) return 0;
  stringToUTF8(found, value, size);
  return 1;
});
// clang-format on

std::optional<std::string> Query(const char* name) {
  char value[32] = {};
  if (!tarvo_query(name, value, sizeof value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main() {
  tarvo::MachineConfig config;
  config.directory = "/records";
  config.mouse_buttons = 2;
  if (const auto mouse = Query("mouse")) {
    if (*mouse == "none") config.mouse_buttons = 0;
    if (*mouse == "3") config.mouse_buttons = 3;
  }
  if (const auto seed = Query("seed")) {
    std::uint32_t n = 0;
    const auto [end, error] = std::from_chars(seed->data(), seed->data() + seed->size(), n);
    if (error == std::errc() && end == seed->data() + seed->size()) config.seed = n;
  }
  tarvo::WebHost host(config.directory);
  tarvo::Machine machine(host, config);
  const int code = tarvo::RunProgram(machine);
  host.Finish(code);
  return code;
}
