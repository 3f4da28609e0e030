// The installed program as a user runs it: a process of its own on the X server, driven by
// keyboard and window messages, with an empty home directory.
#include "FakeSites.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

namespace {

QString xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// What a window manager sends for the close box.
bool sendDeleteWindow(quint32 window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&ev));
    const bool ok = !xcb_request_check(c, sent);
    xcb_disconnect(c);
    return ok;
}

QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == pid)
            out << entry.toLongLong();
    }
    return out;
}

QStringList filesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    return out;
}

} // namespace

class ProcessTest : public QObject {
    Q_OBJECT

    FakeSites sites;

private Q_SLOTS:
    void searchesAndEndsWithCodeZero_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<bool>("aboutOpen");
        QTest::newRow("File > Exit") << true << false;
        QTest::newRow("close box") << false << false;
        QTest::newRow("File > Exit, About open") << true << true;
        QTest::newRow("close box, About open") << false << true;
    }

    void searchesAndEndsWithCodeZero() {
        QFETCH(bool, byMenu);
        QFETCH(bool, aboutOpen);
        sites.clear();
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QString::fromLatin1(sites.proxySwitch()));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tolvane"), {});
        QVERIFY(program.waitForStarted());

        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window = xdotool({"search", "--onlyvisible", "--name", "^Tolvane$"})).isEmpty(),
            20000);
        xdotool({"windowfocus", "--sync", window});
        xdotool({"type", "--delay", "30", "brass lamp"});
        xdotool({"key", "--delay", "30", "Tab", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(sites.requests().size(), 4, 20000);
        for (const FakeSites::Request& r : sites.requests())
            QVERIFY2(r.target.contains("brass%20lamp"), r.target.constData());

        const QList<qint64> engineProcesses = childrenOf(program.processId());
        QVERIFY(!engineProcesses.isEmpty());
        if (aboutOpen) { // Help > About, the menu's first item
            xdotool({"key", "--delay", "100", "alt+h", "Return"});
            QTRY_VERIFY_WITH_TIMEOUT(
                !xdotool({"search", "--onlyvisible", "--name", "^About$"}).isEmpty(), 10000);
            xdotool({"windowfocus", "--sync", window});
        }
        if (byMenu) // File has no access key: open Help, step left to File, take its first item.
            xdotool({"key", "--delay", "100", "alt+h", "Left", "Return"});
        else
            QVERIFY2(sendDeleteWindow(window.toUInt()), qPrintable(window));
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        for (qint64 pid : engineProcesses)
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 5000);

        // Nothing of the program's is left in the home directory; the engine's shader cache
        // aside.
        QStringList left = filesUnder(home.path());
        left.removeIf([](const QString& f) { return f.contains(QLatin1String("shadercache")); });
        QCOMPARE(left, QStringList());
    }
};

TOLVANE_TEST_MAIN(ProcessTest)
#include "tst_process.moc"
