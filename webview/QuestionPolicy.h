#pragma once

#include <QSet>
#include <QString>

// What a pane does with a page's message or question, and what the page is told: plain logic,
// no engine. A question waiting for the user would hold the engine's work and every pane's
// loads with it, so unless the user chose to wait on its site it is answered Cancel at once
// and shown beside the page; a hidden pane's page shows nothing; a page that keeps asking can
// be told to stop.
class QuestionPolicy {
public:
    enum class Kind { Message, Question, Text };
    // How the pane shows it: not at all, beside the page (the page has its answer already),
    // or as a question the page waits on.
    enum class Way { Nothing, Beside, Waiting };
    struct Decision {
        Way way = Way::Nothing;
        // What the page gets at once where it does not wait: true only for "leave this page?"
        // while the program itself navigates.
        bool answer = false;
        // The user may tell the page to stop asking: it has asked before.
        bool offerSilence = false;
        // The user may choose to answer this site's questions, waiting.
        bool offerWaiting = false;
    };

    // shown: the pane is on screen; leaving: the program's own navigation is under way and the
    // question is the engine's "leave this page?".
    Decision Decide(Kind kind, const QString& site, bool shown, bool leaving);
    // What the user chose beside a question or message.
    void Silence() { silenced_ = true; }
    void WaitOn(const QString& site) { waitOn_.insert(site); }
    // The program's own navigation: the page left asks anew; the sites waited on stay so.
    void StartFresh();

private:
    QSet<QString> waitOn_;
    int asked_ = 0;
    bool silenced_ = false;
};
