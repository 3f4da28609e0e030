#pragma once

class QString;

// Who hears what the request guard decided of each request to the network, from the thread the
// guard runs on: the panes' gate, where there is one.
class RequestVerdicts {
public:
    virtual void Heard(const QString& host, bool allowed) = 0;

protected:
    ~RequestVerdicts() = default;
};
