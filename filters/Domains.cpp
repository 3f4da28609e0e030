/*
 * Answers which registrable domain a host belongs to and what stands before its public suffix, by
 * asking libpsl; with no list loaded, hosts are compared as they stand.
 */
#include "Domains.h"

#include <libpsl.h>

namespace filters {

Domains::Domains()
    : owned_(psl_latest(nullptr))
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
    const std::string name(host);
    const char* domain = psl_registrable_domain(psl_, name.c_str());
    return domain ? std::string(domain) : name;
}

std::string Domains::WithoutSuffix(std::string_view host) const {
    if (host.empty() || !psl_)
        return {};
    const std::string name(host);
    const char* suffix = psl_unregistrable_domain(psl_, name.c_str());
    if (!suffix || suffix == name.c_str())
        return {};
    const auto length = static_cast<std::size_t>(suffix - name.c_str());
    // The suffix follows a dot.
    return length > 1 ? name.substr(0, length - 1) : std::string();
}

bool Domains::SameParty(std::string_view a, std::string_view b) const {
    if (a == b)
        return true;
    return Registrable(a) == Registrable(b);
}

} // namespace filters
