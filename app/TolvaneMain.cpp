#include "TolvaneMain.h"

#include "EngineViews.h"
#include "TApplication.h"

#include "about/TAboutBox.h"
#include "engine/EngineSetup.h"
#include "main/Ttolvane.h"

#include <QList>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Until the application object stands, Qt's messages are held back: when no display can be
// opened Qt gives up with advice to reinstall, and the user is better told what is wrong.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage>* held = nullptr;

// What the platform plugins said they tried ("could not connect to display :2"), on one line.
QByteArray platformReason() {
    QStringList said;
    if (held)
        for (const HeldMessage& m : *held)
            if (m.category.startsWith("qt.qpa") && m.type != QtDebugMsg && m.type != QtInfoMsg)
                said << m.text.simplified();
    said.removeDuplicates();
    return said.join(QLatin1String("; ")).left(300).toLocal8Bit();
}

void holdStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        const QByteArray reason = platformReason();
        const QByteArray why = text.contains(QLatin1String("platform plugin"))
                                   ? "cannot open a display (" +
                                         (reason.isEmpty() ? QByteArray() : reason + "; ") +
                                         "is DISPLAY or WAYLAND_DISPLAY set?)"
                                   : text.simplified().toLocal8Bit();
        (void)std::fputs(QByteArray("tolvane: " + why + '\n').constData(), stderr);
        std::_Exit(1);
    }
    if (held && held->size() < 100)
        held->append({type, QByteArray(context.category ? context.category : ""), text});
}

const char* const kUsage = "Usage: tolvane [--no-list-updates]\n"
                           "  --no-list-updates  fetch no newer copies of the filter lists\n";

} // namespace

int TolvaneMain(int argc, char* argv[]) {
    bool listUpdates = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--no-list-updates") {
            listUpdates = false;
        } else if (arg == "--help" || arg == "-h") {
            (void)std::fputs(kUsage, stdout);
            return 0;
        } else {
            const std::string said = "tolvane: unknown option '" + std::string(arg) + "'\n";
            (void)std::fputs(said.c_str(), stderr);
            (void)std::fputs(kUsage, stderr);
            return 2;
        }
    }
    EngineSetup::PrepareProcess();

    // Qt and the engine are given the program's name alone: its options are its own.
    char fallbackName[] = "tolvane";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    QList<HeldMessage> startupMessages;
    held = &startupMessages;
    const QtMessageHandler previous = qInstallMessageHandler(holdStartupMessage);
    TApplication Application(qtArgc, qtArgv);
    qInstallMessageHandler(previous);
    held = nullptr;
    for (const HeldMessage& m : startupMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        qt_message_output(m.type, context, m.text);
    }
    // Once there is a window to show: without a display, that is the one thing to say.
    if (EngineSetup::SandboxOff())
        (void)std::fputs("tolvane: the web engine's sandbox is off (as it must be when run as "
                         "root): pages run with this program's rights\n",
                         stderr);

    if (listUpdates)
        Application.StartListUpdates();
    const int code = Application.Run([&] {
        Application.CreateForm(tolvane, EngineViews::Factory());
        Application.CreateForm(AboutBox);
    });
    tolvane = nullptr;
    AboutBox = nullptr;
    return code;
}
