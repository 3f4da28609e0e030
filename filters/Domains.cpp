#include "Domains.h"

#include <libpsl.h>

#include <array>
#include <atomic>
#include <functional>

namespace filters {

namespace {
std::atomic<std::uint64_t> lastId{0};
} // namespace

Domains::Domains()
    : id_(++lastId)
    , owned_(psl_latest(nullptr))
    , psl_(owned_ ? owned_ : psl_builtin()) {}

const Domains& Domains::System() {
    static const Domains domains;
    return domains;
}

Domains::~Domains() {
    // The built-in list belongs to libpsl; only one from psl_latest is freed.
    if (owned_)
        psl_free(owned_);
}

std::string Domains::Registrable(std::string_view host) const {
    if (host.empty() || !psl_)
        return std::string(host);
    return Remembered(host, Answer::Registrable, [this](const std::string& name) {
        const char* domain = psl_registrable_domain(psl_, name.c_str());
        return domain ? std::string(domain) : name;
    });
}

std::string Domains::WithoutSuffix(std::string_view host) const {
    if (host.empty() || !psl_)
        return {};
    return Remembered(host, Answer::WithoutSuffix, [this](const std::string& name) {
        const char* suffix = psl_unregistrable_domain(psl_, name.c_str());
        if (!suffix || suffix == name.c_str())
            return std::string();
        const auto length = static_cast<std::size_t>(suffix - name.c_str());
        // The suffix follows a dot.
        return length > 1 ? name.substr(0, length - 1) : std::string();
    });
}

template <typename Compute>
std::string Domains::Remembered(std::string_view host, Answer answer,
                                const Compute& compute) const {
    // Every request asks of its page's host and its own, and a result page has few of them: the
    // last answers are kept, each thread's apart.
    struct Known {
        std::uint64_t of = 0;
        Answer answer = Answer::Registrable;
        std::string host;
        std::string value;
    };
    thread_local std::array<Known, 128> known;
    Known& slot =
        known[std::hash<std::string_view>{}(host) % (known.size() / 2) * 2 + std::size_t(answer)];
    if (slot.of == id_ && slot.answer == answer && slot.host == host)
        return slot.value;
    slot.host.assign(host);
    slot.value = compute(slot.host);
    slot.of = id_;
    slot.answer = answer;
    return slot.value;
}

bool Domains::SameParty(std::string_view a, std::string_view b) const {
    if (a == b)
        return true;
    return Registrable(a) == Registrable(b);
}

} // namespace filters
