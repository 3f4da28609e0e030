#include "QuestionPolicy.h"

QuestionPolicy::Decision QuestionPolicy::Decide(Kind kind, const QString& site, bool shown,
                                                bool leaving) {
    Decision d;
    // Leaving a page is never held up by the page: the program's own Search and Back go
    // through at once, hidden panes included.
    if (leaving && kind == Kind::Question) {
        d.answer = true;
        return d;
    }
    if (!shown || silenced_)
        return d;
    d.way = kind != Kind::Message && waitOn_.contains(site) ? Way::Waiting : Way::Beside;
    d.offerSilence = ++asked_ > 1;
    d.offerWaiting = d.way == Way::Beside && kind != Kind::Message;
    return d;
}

void QuestionPolicy::StartFresh() {
    asked_ = 0;
    silenced_ = false;
}
