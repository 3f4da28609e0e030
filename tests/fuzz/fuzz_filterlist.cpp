// libFuzzer target: any bytes as a filter list, then each of its lines as an address and a page.
// Whatever the list says, the matcher answers, names a list it has, and its style sheet holds
// only whole hiding rules: no selector can end one and start another.
#include "filters/FilterEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

void Fail(std::string_view what, std::string_view detail) {
    std::cerr << what << ": " << detail << '\n';
    std::abort();
}

void CheckStyleSheet(const std::string& css) {
    std::string_view rest(css);
    static constexpr std::string_view kRule = "{display:none!important}";
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            Fail("style sheet does not end its last line", css);
        const std::string_view line = rest.substr(0, end);
        if (line.size() <= kRule.size() || line.substr(line.size() - kRule.size()) != kRule ||
            line.find_first_of("{}") != line.size() - kRule.size())
            Fail("not one hiding rule", line);
        rest.remove_prefix(end + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    filters::FilterEngine engine;
    engine.AddList("fuzz", text);
    engine.Build();
    std::string_view rest = text;
    int lines = 0;
    while (!rest.empty() && lines++ < 64) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        for (const std::string& url : {std::string(line), "http://" + std::string(line)}) {
            for (const std::uint32_t type : {filters::kScript, filters::kDocument, filters::kPopup}) {
                const auto verdict = engine.Match(url, "http://site.example/", type);
                if (verdict.blocked != (verdict.list == 0))
                    Fail("verdict names no list of the engine's", url);
            }
            (void)engine.PageExempt(url);
            CheckStyleSheet(engine.HidingStyleSheet(url));
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
