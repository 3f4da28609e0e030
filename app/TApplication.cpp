#include "TApplication.h"

#include "HelpViewer.h"

#include "engine/ContentBlocker.h"
#include "engine/EngineSetup.h"
#include "engine/PaneProfile.h"
#include "net/LoopProbe.h"
#include "updates/ListUpdater.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopeGuard>
#include <QThread>
#include <QWebEngineProfile>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("tolvane"));
    setApplicationVersion(QStringLiteral("1.0"));
    setDesktopFileName(QStringLiteral("example.tolvane.Tolvane"));
    // The bench's probe, where asked for, made on this thread, before any event is timed.
    LoopProbe::Start();
}

TApplication::~TApplication() {
    ReleaseForms();
    // Before the engine's profile and its blocker go, with the application object.
    updates_.reset();
}

// Run calls this and the destructor calls it again, finding nothing left after a normal run.
// Popping from the back fixes the order, which clear() would not promise: with the main window
// adopted before the About box, the About box goes first.
void TApplication::ReleaseForms() {
    help_.reset();
    // Later windows may refer to earlier ones; let them go first.
    while (!forms_.empty())
        forms_.pop_back();
}

void TApplication::Adopt(std::unique_ptr<QWidget> form) {
    forms_.push_back(std::move(form));
}

int TApplication::Run(const std::function<void()>& createForms) {
    int code = 1;
    try {
        createForms();
        if (QWidget* main = MainForm())
            main->show();
        code = exec();
    } catch (...) {
        ShowException(std::current_exception());
        code = 1;
    }
    // Reached after a caught exception too, so windows made before createForms threw are also
    // destroyed here.
    ReleaseForms();
    return code;
}

void TApplication::ShowException(const std::exception_ptr& error) noexcept {
    QString message;
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        // Anything that is not a standard exception carries no message to show.
    }
    try {
        auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
        QWidget* parent = app ? QApplication::activeWindow() : nullptr;
        QMessageBox::critical(parent, QStringLiteral("Tolvane"), message);
    } catch (...) {
        // Nothing is left to tell the user with.
    }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        LoopProbe* probe = LoopProbe::Instance();
        if (!probe || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Only the outermost event: one sent from inside another is part of its time.
        static int depth = 0;
        // The receiver may be gone when its event is: its class is taken before.
        const char* what = receiver == probe ? nullptr : receiver->metaObject()->className();
        const QEvent::Type type = event->type();
        QElapsedTimer took;
        took.start();
        ++depth;
        const auto timed = qScopeGuard([&] {
            if (--depth == 0 && what)
                probe->Dispatched(what, type, took.nsecsElapsed());
        });
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

bool TApplication::HelpCommand(int Command, qintptr) {
    if (Command != HELP_CONTENTS)
        return false;
    QWidget* window = activeWindow();
    // With the viewer itself in front, the main window's help file is used.
    if (!window || window == help_.get())
        window = MainForm();
    const QString helpFile = window ? window->property("HelpFile").toString() : QString();
    if (helpFile.isEmpty())
        return false;
    if (!help_) {
        help_ = std::make_unique<HelpViewer>();
        help_->SetFacts([this](const QString& name) { return HelpFact(name); });
    }
    help_->ShowContents(helpFile);
    return true;
}

QString TApplication::HelpFact(const QString& name) const {
    if (name == QLatin1String("blocking"))
        return PaneProfile::Shared()->blocker()->SummaryHtml();
    if (name == QLatin1String("list-updates"))
        return updates_ ? updates_->StatusHtml()
                        : QStringLiteral("<p><b>Fetching is off</b> for this run (<code>tolvane "
                                         "--no-list-updates</code>): Tolvane contacts no "
                                         "publisher, and blocks with the copies above.</p>");
    if (name == QLatin1String("engine"))
        return EngineSetup::EngineVersionsHtml(PaneProfile::Shared()->profile()->httpUserAgent());
    return {};
}

void TApplication::StartListUpdates() {
    // A second call changes nothing: it makes neither a new updater nor a second set of
    // connections.
    if (updates_)
        return;
    ContentBlocker* blocker = PaneProfile::Shared()->blocker();
    updates_ = std::make_unique<ListUpdater>(ContentBlocker::ListFolders());
    // A search never waits for the network: the first check comes after the lists on disk.
    if (blocker->ReadySent())
        updates_->Start();
    else
        connect(blocker, &ContentBlocker::Ready, updates_.get(), &ListUpdater::Start);
    connect(updates_.get(), &ListUpdater::ListsChanged, blocker, &ContentBlocker::Reload);
}
