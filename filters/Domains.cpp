#include "Domains.h"

#include <libpsl.h>

namespace filters {

Domains::Domains()
    : psl_(psl_latest(nullptr))
    , owned_(psl_ != nullptr) {
    if (!psl_)
        psl_ = const_cast<psl_ctx_t*>(psl_builtin());
}

Domains::~Domains() {
    if (owned_)
        psl_free(psl_);
}

std::string Domains::Registrable(std::string_view host) const {
    if (host.empty() || !psl_)
        return std::string(host);
    const std::string name(host);
    const char* domain = psl_registrable_domain(psl_, name.c_str());
    return domain ? std::string(domain) : name;
}

bool Domains::SameParty(std::string_view a, std::string_view b) const {
    if (a == b)
        return true;
    return Registrable(a) == Registrable(b);
}

} // namespace filters
