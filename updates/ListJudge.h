#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Whether a fetched copy of a filter list may replace the one in force, and when a list is
// next due: plain logic over what the store and the clock say.
class ListJudge {
public:
    // The rules a list's text holds, as the blocker reads them.
    static qsizetype RulesIn(const QByteArray& text);

    // Why a fetched copy is refused, in words; empty where it may be kept. It is judged by the
    // copy shipped with the program, which no answer can move: between half its rules and three
    // times them, once more for each year since it was made.
    static QString Refusal(const QByteArray& text, qsizetype rules, qsizetype shippedRules,
                           const QDateTime& shippedOn, const QDateTime& now);

    struct Due {
        // The last check, else the copy in force's date; invalid: never.
        QDateTime since;
        qint64 lifetime = 0;
        // This run's random addition to the lifetime.
        qint64 spread = 0;
        // Failures in a row, and when the last attempt was.
        int failures = 0;
        QDateTime attempted;
        // After a failure: the first wait, doubled for each further one up to the cap.
        qint64 retry = 0;
        qint64 retryCap = 0;
    };
    // runStart: what a date ahead of this computer's clock is taken as.
    static QDateTime DueAt(const Due& d, const QDateTime& now, const QDateTime& runStart);
};
