#include "ListJudge.h"

#include "filters/FilterEngine.h"
#include "filters/ListHeader.h"

#include <QLocale>

#include <algorithm>
#include <string_view>

namespace {

constexpr qint64 kDay = qint64{24} * 3600;

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

qsizetype ListJudge::RulesIn(const QByteArray& text) {
    filters::FilterEngine engine;
    engine.AddList({}, View(text));
    return qsizetype(engine.lists().front().rules);
}

QString ListJudge::Refusal(const QByteArray& text, qsizetype rules, qsizetype shippedRules,
                           const QDateTime& shippedOn, const QDateTime& now) {
    const filters::ListHeader header = filters::ListHeader::Parse(View(text));
    // Lists grow by a few per cent a year: three times the shipped rules, and once more for
    // each year since, is room enough for any genuine copy.
    const qint64 years = shippedOn.isValid() ? std::max<qint64>(0, shippedOn.daysTo(now) / 365) : 0;
    const qsizetype ceiling = shippedRules * (3 + years);
    const QString shippedCopy =
        QStringLiteral("the copy shipped with Tolvane (dated %1)")
            .arg(QLocale::c().toString(shippedOn.toUTC().date(), QStringLiteral("d MMM yyyy")));
    if (!header.isList)
        return QStringLiteral("what it sent is not a filter list");
    if (rules == 0)
        return QStringLiteral("it has no rule Tolvane can use");
    if (rules * 2 < shippedRules)
        return QStringLiteral("it has %L1 rules, fewer than half the %L2 of %3")
            .arg(rules)
            .arg(shippedRules)
            .arg(shippedCopy);
    if (shippedRules > 0 && rules > ceiling)
        return QStringLiteral("it has %L1 rules, more than %L2 times the %L3 of %4")
            .arg(rules)
            .arg(3 + years)
            .arg(shippedRules)
            .arg(shippedCopy);
    return {};
}

QDateTime ListJudge::DueAt(const Due& d, const QDateTime& now, const QDateTime& runStart) {
    QDateTime since = d.since;
    if (!since.isValid())
        return now;
    // A date ahead of this computer's clock is no age to go by: this run's start is.
    if (since > now.addSecs(kDay))
        since = runStart;
    QDateTime due = since.addSecs(d.lifetime + d.spread);
    if (d.failures > 0 && d.attempted.isValid() && d.attempted <= now.addSecs(kDay)) {
        const qint64 wait =
            std::min({d.retry << std::min(d.failures - 1, 16), d.retryCap, d.lifetime});
        due = std::max(due, d.attempted.addSecs(wait));
    }
    return due;
}
