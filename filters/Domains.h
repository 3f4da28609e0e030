// Registrable domains ("eTLD+1") from the public suffix list, as libpsl knows it: what makes two
// hosts the same party.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct psl_ctx_st;

namespace filters {

class Domains {
public:
    // The system's newest list: Debian's publicsuffix package, else the one built into libpsl.
    Domains();
    // One for the whole process, read once: it is only read after, safe from any thread.
    static const Domains& System();
    ~Domains();
    Domains(const Domains&) = delete;
    Domains& operator=(const Domains&) = delete;

    // "shop.example.co.uk" -> "example.co.uk"; a host that has none (an address, a bare suffix)
    // is its own.
    std::string Registrable(std::string_view host) const;
    bool SameParty(std::string_view a, std::string_view b) const;
    // "www.example.co.uk" -> "www.example": what "example.*" rules look at. Empty for a host
    // that is a public suffix itself.
    std::string WithoutSuffix(std::string_view host) const;

private:
    enum class Answer : std::uint8_t { Registrable, WithoutSuffix };
    template <typename Compute>
    std::string Remembered(std::string_view host, Answer answer, const Compute& compute) const;

    // Told apart from one that once stood at the same address, by the answers kept.
    std::uint64_t id_;
    psl_ctx_st* owned_;
    const psl_ctx_st* psl_;
};

} // namespace filters
