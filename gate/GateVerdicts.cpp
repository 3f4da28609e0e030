#include "GateVerdicts.h"

#include <algorithm>
#include <tuple>
#include <vector>

void GateVerdicts::Heard(const QString& host, bool allowed, qint64 now) {
    if (hosts_.size() >= kMaxHosts && !hosts_.contains(host))
        Trim();
    Said& said = hosts_[host];
    (allowed ? said.allowed : said.refused) = now;
}

void GateVerdicts::Trim() {
    // A forgotten allowance costs a wait at most; a forgotten refusal of a host the lists name
    // is refused again after the wait. So allowances go first, the oldest first, down to 3/4.
    std::vector<std::tuple<bool, qint64, QString>> order;
    order.reserve(std::size_t(hosts_.size()));
    for (auto it = hosts_.cbegin(); it != hosts_.cend(); ++it) {
        const bool refusal = it->refused > it->allowed;
        order.emplace_back(refusal, std::max(it->allowed, it->refused), it.key());
    }
    std::sort(order.begin(), order.end());
    const qsizetype drop = hosts_.size() - kMaxHosts * 3 / 4;
    for (qsizetype i = 0; i < drop; ++i)
        hosts_.remove(std::get<2>(order[std::size_t(i)]));
}

GateVerdicts::Verdict GateVerdicts::Judge(const QString& host, bool listed, qint64 now) const {
    const auto it = hosts_.constFind(host);
    if (it != hosts_.constEnd()) {
        // The engine connects just after the guard let the request go: the guard's last word on
        // the host decides, but a request let go a moment ago keeps its way while another to
        // the same host is refused meanwhile.
        const bool allowed = it->allowed && now - it->allowed < kHeardMs;
        if (allowed && (it->allowed >= it->refused || now - it->allowed < kGraceMs))
            return Verdict::Open;
        if (it->refused)
            return Verdict::Refuse;
    }
    return listed ? Verdict::Wait : Verdict::Open;
}

bool GateVerdicts::Refused(const QString& host, qint64 now) const {
    const auto it = hosts_.constFind(host);
    return it != hosts_.constEnd() && it->refused > it->allowed && now - it->allowed >= kGraceMs;
}
