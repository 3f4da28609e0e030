#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The application object: owns the windows, runs the event loop, and shows every exception
// that leaves an event handler in one standard message box, after which the program goes on.
class HelpViewer;
class ListUpdater;

// The help request that opens a help file at its contents page.
inline constexpr int HELP_CONTENTS = 3;

class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Creates a window owned by the application; the first one created is the main window.
    template <class Form, class... Args> void CreateForm(Form*& reference, Args&&... args) {
        auto form = std::make_unique<Form>(std::forward<Args>(args)...);
        reference = form.get();
        Adopt(std::move(form));
    }

    QWidget* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

    // Runs createForms, shows the main window and the event loop. Any exception on the way is
    // shown and ends the run with a non-zero code; the windows are destroyed before it returns.
    int Run(const std::function<void()>& createForms);

    // Calls handler, and shows what it throws instead of letting it into Qt's code.
    template <class Handler> static void Guard(Handler&& handler) noexcept {
        try {
            handler();
        } catch (...) {
            ShowException(std::current_exception());
        }
    }

    static void ShowException(const std::exception_ptr& error) noexcept;

    // A help request for the help file of the active window (its "HelpFile" property), handed
    // to the help viewer. Returns whether the request was taken.
    virtual bool HelpCommand(int Command, qintptr Data);
    HelpViewer* Help() const { return help_.get(); }
    // What the help book's pages are given of this run, by name ("blocking", "engine", ...).
    QString HelpFact(const QString& name) const;

    // Keeps the filter lists current from their publishers from now on, once the lists on disk
    // are in; without it nothing is fetched.
    void StartListUpdates();
    ListUpdater* ListUpdates() const { return updates_.get(); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void Adopt(std::unique_ptr<QWidget> form);
    void ReleaseForms();

    std::vector<std::unique_ptr<QWidget>> forms_;
    std::unique_ptr<HelpViewer> help_;
    std::unique_ptr<ListUpdater> updates_;
};
