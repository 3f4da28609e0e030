// Faults, bad input and load, on the real engine through the real window: each failure stays in
// its pane and the program goes on.
#include "RealWindowTest.h"
#include "TestSupport.h"

#include "engine/EngineSetup.h"
#include "engine/PaneProfile.h"

#include "main/Ttolvane.h"

#include "engine/MemoryBound.h"
#include "webview/PaneDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVersionNumber>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

using testsupport::answersScript;
using testsupport::titleOf;
using testsupport::urlOf;

namespace {

const char* const kSiteButtons[] = {"Button2", "Button3", "Button4", "Button5"};

QByteArray percentDecode(const QByteArray& in, bool* wellFormed) {
    *wellFormed = true;
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            const QByteArray hex = in.mid(i + 1, 2);
            bool ok = false;
            const int v = hex.toInt(&ok, 16);
            if (!ok || hex.size() != 2 || hex != hex.toUpper())
                *wellFormed = false;
            out += char(v);
            i += 2;
        } else if (QByteArray("-._~").contains(c) || (c >= 'A' && c <= 'Z') ||
                   (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else {
            *wellFormed = false;
            out += c;
        }
    }
    return out;
}

// Proportional set size of this process and every process it started, in kB.
qint64 treePss(qint64 pid = QCoreApplication::applicationPid()) {
    qint64 total = 0;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly))
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                total += treePss(child.trimmed().toLongLong());
    return total;
}

// The processor time a process has had so far, in clock ticks; -1 once it is gone.
qint64 cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    // After the name in parentheses, which may hold anything: utime and stime are the 12th and
    // 13th fields.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Everything the program writes to stderr meanwhile goes to a file, to be measured.
class CapturedStderr {
public:
    CapturedStderr()
        : saved_(::dup(2)) {
        QFile capture(file_.filePath(QStringLiteral("stderr")));
        if (capture.open(QIODevice::WriteOnly))
            ::dup2(capture.handle(), 2);
    }
    ~CapturedStderr() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    qint64 size() const { return QFileInfo(file_.filePath(QStringLiteral("stderr"))).size(); }
    QByteArray head() const {
        QFile f(file_.filePath(QStringLiteral("stderr")));
        return f.open(QIODevice::ReadOnly) ? f.read(2000) : QByteArray();
    }

private:
    QTemporaryDir file_;
    int saved_;
};

// Answers, as a user would, whatever a page asks: notes what was asked and how it looked,
// and ticks "stop this page asking" where it is offered.
class DialogAnswerer : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        bool onScreen;
    };
    // Dismisses everything; or, with accept, says yes and logs in as user with password.
    explicit DialogAnswerer(bool accept = false, QString user = {}, QString password = {})
        : accept_(accept)
        , user_(std::move(user))
        , password_(std::move(password)) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::answer);
        timer_.start();
    }
    // Leaves what shows unanswered until resumed, as a user away from the screen.
    void pause() { timer_.stop(); }
    void resume() { timer_.start(); }
    QList<Seen> seen;

private:
    void answer() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !dialog->isVisible() || answered_.contains(QPointer<QDialog>(dialog)))
                continue;
            answered_ << dialog;
            // A picture of each, for a person to look at.
            static int shown = 0;
            if (QTest::qWaitForWindowExposed(dialog, 2000))
                dialog->grab().save(
                    testsupport::artifactPath(QStringLiteral("page-dialog-%1.png").arg(++shown)));
            QStringList texts;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                texts << label->text();
            const QRect screen = dialog->screen()->availableGeometry();
            seen << Seen{dialog->windowTitle(), texts.join(QLatin1Char('\n')),
                         screen.contains(dialog->frameGeometry())};
            if (auto* silence = dialog->findChild<QCheckBox*>())
                silence->setChecked(true);
            const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
            if (accept_ && fields.size() == 2) {
                fields[0]->setText(user_);
                fields[1]->setText(password_);
            }
            QTimer::singleShot(0, dialog, [dialog, accept = accept_] {
                if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                    for (QAbstractButton* b : box->buttons())
                        if ((box->buttonRole(b) == QMessageBox::AcceptRole) == accept)
                            return b->click();
                }
                accept ? dialog->accept() : dialog->reject();
            });
        }
        // A dialog closed and shown again is a new question.
        answered_.removeIf([](const QPointer<QDialog>& d) { return !d || !d->isVisible(); });
    }
    QTimer timer_;
    bool accept_;
    QString user_;
    QString password_;
    QList<QPointer<QDialog>> answered_;
};

// A page kept waiting on a question the user did not choose to wait on holds the program in a
// loop of the question's own, and a test's waits with it: seen from in there, it is noted and
// the question dismissed, so that the test fails at once and says so. The page's title tells
// whether it has its answer ("answered ...").
class QuestionWatch : public QObject {
public:
    explicit QuestionWatch(std::function<QString()> title)
        : title_(std::move(title)) {
        connect(&timer_, &QTimer::timeout, this, &QuestionWatch::look);
        timer_.start(50);
    }
    QString heldUp() const { return heldUp_; }

private:
    void look() {
        const QString title = title_();
        if (QThread::currentThread()->loopLevel() == 0 ||
            title.startsWith(QLatin1String("answered"))) {
            waiting_.invalidate();
            return;
        }
        if (!waiting_.isValid())
            waiting_.start();
        if (waiting_.elapsed() < 2000)
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<PaneDialog*>(w); d && d->isVisible()) {
                QStringList texts;
                for (QLabel* label : d->findChildren<QLabel*>())
                    texts << label->text();
                heldUp_ = QStringLiteral("the page waited %1 ms, titled \"%2\", on the question of "
                                         "%3: %4")
                              .arg(waiting_.elapsed())
                              .arg(title, d->windowTitle(), texts.join(QLatin1Char(' ')));
                d->reject();
            }
    }
    std::function<QString()> title_;
    QTimer timer_;
    QElapsedTimer waiting_;
    QString heldUp_;
};

} // namespace

// A step of a test in a function of its own: the test ends where the step failed.
#define STEP(step)                                                                                 \
    do {                                                                                           \
        step;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

class FaultsTest : public RealWindowTest {
    Q_OBJECT

    static int visibleWindows() {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return int(std::count_if(windows.begin(), windows.end(),
                                 [](QWidget* w) { return w->isVisible(); }));
    }
    QLineEdit* edit() const { return window->findChild<QLineEdit*>(QStringLiteral("Edit1")); }
    bool allShowResults() {
        for (int i = 0; i < 4; ++i)
            if (titleOf(pane(i)) !=
                QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results"))
                return false;
        return true;
    }
    // What each pane shows, for a failure's message.
    QString panesNow() const {
        QStringList out;
        for (int i = 0; i < 4; ++i)
            out << titleOf(pane(i)) + QStringLiteral(" <") + urlOf(pane(i)).left(120) +
                       QStringLiteral(">") +
                       (page(i)->isLoading() ? QStringLiteral(" loading") : QString());
        return out.join(QStringLiteral("; "));
    }
    QVariantMap probeOf(int i, int expectedKeys) {
        QVariantMap result;
        // An answer that comes late, or only as the page goes, has nowhere of ours to land.
        const bool complete = QTest::qWaitFor(
            [&] {
                result = testsupport::evaluate(pane(i), QStringLiteral("window.probe")).toMap();
                return result.size() >= expectedKeys;
            },
            60000);
        if (!complete)
            qWarning() << "the probe noted only" << result;
        return result;
    }

    testsupport::OpenerStandIn launchers;
    // A page of the test's own, never shown nor frozen: its answer to a script marks a round of
    // the engine's work, whatever the panes' pages do.
    QWebEnginePage* pacer = nullptr;
    // The home folder the program sees: nothing may appear in it.
    QTemporaryDir home;
    QStringList homeFiles() const {
        QStringList files;
        QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    // Takes the user's step, once, when a page's dialog shows: the page waits for its answer
    // inside the engine's call, so the step is taken from there, as the user would take it.
    std::unique_ptr<QTimer> onFirstDialog(std::function<void(PaneDialog*)> step) {
        auto user = std::make_unique<QTimer>();
        QTimer* timer = user.get();
        connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<PaneDialog*>(w); d && d->isVisible()) {
                    timer->stop();
                    step(d);
                    return; // the step may have closed windows listed here
                }
        });
        timer->start(20);
        return user;
    }
    // The user chooses to answer the questions of the site in pane i themself, waiting for them,
    // from the notice of a question Tolvane answered; a choice already made asks at once.
    void waitOnQuestionsOf(int i) {
        click(kSiteButtons[i]);
        sites.serveOnce(kHosts[i], "<title>asking</title><script>var r=confirm('Bid now?');"
                                   "document.title='answered '+r</script>");
        const auto user = onFirstDialog([](PaneDialog* d) {
            if (auto* wait = d->findChild<QPushButton*>(QStringLiteral("askAndWait")))
                wait->click();
            else
                d->reject();
        });
        search(QStringLiteral("choosing"), Entry::Pasted);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(i)), QStringLiteral("answered false"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!user->isActive(), 20000);
    }
    // What a page may load at the most: a result page needs a handful.
    static constexpr int kMostFrames = 30;
    // Waits until no frame of host's (a path starting with prefix) has loaded for two seconds,
    // and gives how many have.
    int framesOnceQuiet(const QByteArray& host, const QByteArray& prefix) const {
        const auto count = [&] {
            int n = 0;
            for (const auto& r : sites.requestsTo(host))
                n += r.target.startsWith(prefix);
            return n;
        };
        int loads = 0;
        QElapsedTimer quiet;
        quiet.start();
        const bool settled = testsupport::waitServing(
            [&] {
                if (const int now = count(); now != loads) {
                    loads = now;
                    quiet.restart();
                }
                return loads > 0 && quiet.elapsed() > 2000;
            },
            120000);
        return settled ? loads : -1;
    }

    // Hostile pages, as a user's worst site writes them, come one to a row in the Yahoo pane,
    // shown or hidden. Each sets its title to "armed" once its attack is under way; "#go" is
    // what a user would click on it.
    static constexpr int kVictim = 1;
    static QByteArray armed(const QByteArray& js) { return "<script>" + js + "</script>"; }
    // The page in a row for the shown pane and one for a hidden pane, with the row's other
    // columns after html and shown.
    template <class... Columns>
    static void addHostileRows(const char* name, const QByteArray& body, const Columns&... more) {
        const QByteArray head =
            "<!DOCTYPE html><title>hostile</title><body style=\"background:#fff\">";
        for (const bool shown : {true, false}) {
            QTestData& row = QTest::newRow(
                QByteArray(name + QByteArray(shown ? ", shown" : ", hidden")).constData());
            row << head + body << shown;
            ((row << more), ...);
        }
    }
    // What a hostile page's row has under way, from the page's Search to the next Search.
    struct HostileRow {
        QByteArray html;
        bool shown = false;
        QStringList homeBefore;
        QRect placed;
        QLineEdit* box = nullptr;
        QStringList others;
        // The program's own memory at its highest through the row.
        qint64 residentBefore = 0;
        qint64 residentMost = 0;
        QTimer residentTimer;
        std::unique_ptr<DialogAnswerer> answerer;
        std::unique_ptr<CapturedStderr> err;
    };
    // The row's page opened in its pane and armed, after a search.
    void hostileStart(HostileRow& r, const QByteArray& html, bool shown,
                      const std::function<void()>& beforeSearch = {}) {
        hostileBegin(r, html, shown);
        STEP(hostileOpen(r));
        if (beforeSearch)
            beforeSearch();
        search(QStringLiteral("hostile"), Entry::Pasted);
        STEP(hostileArmed(r));
    }

    // A row whose page is clicked once armed, and then checked as every hostile page is.
    void hostileClickRow() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        QFETCH(QString, afterClick);
        HostileRow r;
        STEP(hostileStart(r, html, shown));
        STEP(hostileClick(r, afterClick));
        STEP(hostileEnd(r));
        click("Button2");
    }

    void hostileBegin(HostileRow& r, QByteArray html, bool shown) const {
        r.html = html.replace("{port}", QByteArray::number(sites.port()));
        r.shown = shown;
        r.homeBefore = homeFiles();
    }
    // Shows the pane or another, puts the keyboard in the box and has the site serve the page;
    // the Search is the row's.
    void hostileOpen(HostileRow& r) {
        sites.clear();
        r.placed = window->geometry();
        click(r.shown ? "Button3" : "Button2");
        r.box = edit();
        window->activateWindow();
        r.box->setFocus();
        QTRY_VERIFY(r.box->hasFocus());
        launchers.clear();

        r.residentBefore = MemoryBound::ResidentBytes();
        r.residentMost = r.residentBefore;
        connect(&r.residentTimer, &QTimer::timeout, &r.residentTimer,
                [&r] { r.residentMost = std::max(r.residentMost, MemoryBound::ResidentBytes()); });
        r.residentTimer.start(50);

        r.answerer = std::make_unique<DialogAnswerer>();
        r.err = std::make_unique<CapturedStderr>();
        sites.serveOnce(kHosts[kVictim], r.html);
    }
    // Once the page is armed and every pane has the Search's page, the user goes on typing.
    void hostileArmed(HostileRow& r) {
        r.box->setFocus(); // back in the box, to type more
        QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(kVictim)) != QLatin1String("Yahoo results") &&
                                     urlOf(pane(kVictim)).contains(QStringLiteral("hostile")),
                                 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(titleOf(pane(kVictim)).startsWith(QStringLiteral("armed")) ||
                                      titleOf(pane(kVictim)).startsWith(QStringLiteral("answered")),
                                  qPrintable(titleOf(pane(kVictim))), 20000);
        // The user goes on typing, as keys reach whatever window has the focus, and then clicks
        // what the page offers. Between keys the engine goes round, the page's grabs with it.
        for (int i : {0, 2, 3})
            QTRY_VERIFY_WITH_TIMEOUT(urlOf(pane(i)).contains(QStringLiteral("hostile")), 60000);
        r.others = QStringList{urlOf(pane(0)), urlOf(pane(2)), urlOf(pane(3))};
        for (const QChar c : QStringLiteral(" lamp")) {
            QWindow* focus = QGuiApplication::focusWindow();
            QTest::sendKeyEvent(QTest::Click, focus ? focus : window->windowHandle(),
                                Qt::Key_unknown, QString(c), Qt::NoModifier);
            QCOMPARE(testsupport::evaluate(pacer, QStringLiteral("1")).toInt(), 1);
        }
        if (r.answerer->seen.isEmpty()) {
            QCOMPARE(r.box->text(), QStringLiteral("hostile lamp"));
            QVERIFY(r.box->hasFocus());
        }
    }
    // In the shown pane the user clicks what the page offers: afterClick is where the pane then
    // is (its address ends so), "asked" for a question, "clicked" for a click the page answers
    // itself, or nothing. A hidden pane asks nothing, and is then shown.
    void hostileClick(HostileRow& r, const QString& afterClick) {
        if (r.shown && !afterClick.isEmpty()) {
            if (afterClick == QLatin1String("asked"))
                QCOMPARE(r.answerer->seen.size(), 0); // the page's own clicks ask nothing
            const bool once =
                afterClick == QLatin1String("asked") || afterClick == QLatin1String("clicked");
            // A link is clicked again, as a user would whose first click the loaded machine's
            // page was not ready for; a click the page answers itself, once.
            QVERIFY(once ? testsupport::clickElement(pane(kVictim), QStringLiteral("go"))
                         : testsupport::clickElementUntil(
                               pane(kVictim), QStringLiteral("go"),
                               [&] { return urlOf(pane(kVictim)).endsWith(afterClick); }, 20000));
            if (afterClick == QLatin1String("asked")) {
                QTRY_VERIFY_WITH_TIMEOUT(!r.answerer->seen.isEmpty(), 20000);
            } else if (afterClick == QLatin1String("clicked")) {
                // The page took the click, and the link led nowhere.
                QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(kVictim)), afterClick, 20000);
                QVERIFY(answersScript(pane(kVictim)));
                QVERIFY(urlOf(pane(kVictim)).endsWith(QStringLiteral("hostile&auccat=")));
            } else {
                QTRY_VERIFY2_WITH_TIMEOUT(urlOf(pane(kVictim)).endsWith(afterClick),
                                          qPrintable(urlOf(pane(kVictim))), 20000);
            }
        } else if (!r.shown) {
            QCOMPARE(r.answerer->seen.size(), 0); // a hidden pane asks nothing
            click("Button3");                     // and then it is shown
        }
    }
    // What holds after every hostile page: the other panes kept their pages, only the window
    // shows, nothing was started, nothing written, the log was not flooded, and the next Search
    // shows new results in every pane.
    void hostileEnd(HostileRow& r) {
        QCOMPARE((QStringList{urlOf(pane(0)), urlOf(pane(2)), urlOf(pane(3))}), r.others);

        // Whatever the page asked names its site and fits on the screen, and one "stop this page
        // asking" ends a page that asks again and again.
        QVERIFY(r.answerer->seen.size() <= 2);
        for (const auto& asked : r.answerer->seen) {
            QCOMPARE(asked.title, QString::fromLatin1(kHosts[kVictim]));
            QVERIFY2(asked.onScreen, qPrintable(asked.title));
        }
        // Only the window, nothing launched, the window kept where it was.
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(), 1, 10000);
        QCOMPARE(launchers.launched(), QString());
        QVERIFY(!window->isFullScreen());
        QCOMPARE(window->geometry(), r.placed);

        // The next Search shows new results in every pane.
        search(QStringLiteral("after"), Entry::Pasted);
        QTRY_VERIFY2_WITH_TIMEOUT(
            allShowResults() && urlOf(pane(kVictim)).contains(QStringLiteral("after")),
            qPrintable(titleOf(pane(kVictim)) + QLatin1Char(' ') + urlOf(pane(kVictim))), 30000);
        QVERIFY2(r.err->size() < 16384, r.err->head().constData());
        QCOMPARE(homeFiles(), r.homeBefore);
    }
    // A hidden pane's frames load slowly; shown, they go as fast as the page can make them,
    // until no frame has loaded for two seconds: a few, then no more.
    void hostileFramesStop(const HostileRow& r, int* loads) {
        if (!r.shown)
            click("Button3");
        *loads = framesOnceQuiet(kHosts[kVictim], "/nest/");
        QVERIFY2(*loads > 0 && *loads <= kMostFrames, qPrintable(QString::number(*loads)));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        QVERIFY(testsupport::trustTestAuthority(home.path()));
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            qunsetenv(name);
        // A camera and a microphone, so that only a refusal keeps them from a page; the
        // engine's stand-in for the user's yes (--use-fake-ui-for-media-stream) stays out.
        testsupport::addEngineSwitch("--use-fake-device-for-media-stream");
        QVERIFY(openWindow());
        pacer = new QWebEnginePage(PaneProfile::Shared()->profile(), this);
        pacer->setHtml(QStringLiteral("<title>pacer</title>"));
        QTRY_COMPARE(pacer->title(), QStringLiteral("pacer"));
    }

    void cleanupTestCase() { window.reset(); }
    void init() { sites.reset(); }

    // First, so that the memory it reports is its own.
    void thousandSearchesAndSwitches() {
        search(QStringLiteral("settle"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(allShowResults(), 60000);
        const qint64 pssBefore = treePss();
        for (int i = 0; i < 1000; ++i) {
            edit()->setText(QStringLiteral("storm%1").arg(i));
            window->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < 1000; ++i) {
            window->findChild<QPushButton*>(QString::fromLatin1(kSiteButtons[i % 4]))->click();
            QCoreApplication::processEvents();
        }
        // The last of everything wins, and the window still answers.
        QVERIFY(window->findChild<QFrame*>(QStringLiteral("amazonpanel"))->isVisible());
        QTRY_VERIFY2_WITH_TIMEOUT(allShowResults(), qPrintable(panesNow()), 60000);
        for (int i = 0; i < 4; ++i)
            QTRY_VERIFY2_WITH_TIMEOUT(urlOf(pane(i)).contains(QStringLiteral("storm999")),
                                      qPrintable(urlOf(pane(i))), 60000);
        search(QStringLiteral("after"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(
            allShowResults() && urlOf(pane(3)).contains(QStringLiteral("after")), 60000);
        const qint64 pssAfter = treePss();
        qInfo("process tree Pss: %lld kB before, %lld kB after 1000 searches and 1000 switches",
              pssBefore, pssAfter);
        QFile report(testsupport::artifactPath(QStringLiteral("load-pss.txt")));
        if (report.open(QIODevice::WriteOnly))
            report.write(QByteArray::number(pssBefore) + " kB before, " +
                         QByteArray::number(pssAfter) + " kB after\n");
    }

    void webProcessDeathStaysInItsPane() {
        search(QStringLiteral("lamp"), Entry::Pasted);
        // The address can follow the title a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(
            allShowResults() && urlOf(pane(1)).contains(QStringLiteral("p=lamp&")), 60000);
        const QString yahooAddress = urlOf(pane(1));
        const qint64 victim = page(1)->renderProcessPid();
        QVERIFY(victim > 0);
        for (int i : {0, 2, 3})
            QVERIFY2(page(i)->renderProcessPid() != victim, "panes share a web process");

        click("Button3");
        ::kill(pid_t(victim), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("This page stopped"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::colourOnScreen(pane(1), QPoint(10, 10)) ==
                                     QColor(0xf4, 0xf6, 0xf9),
                                 10000);
        QTRY_VERIFY(testsupport::evaluate(pane(1), QStringLiteral("document.body.innerText"))
                        .toString()
                        .contains(QUrl(yahooAddress).toDisplayString()));
        testsupport::saveScreenshot(window.get(), QStringLiteral("stopped-pane.png"));

        // The other three keep their pages and still answer, each once shown: hidden, a page
        // rests and runs nothing.
        for (int i : {0, 2, 3}) {
            click(kSiteButtons[i]);
            QVERIFY(answersScript(pane(i)));
            QCOMPARE(titleOf(pane(i)),
                     QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results"));
        }
        click("Button3");
        // The next search loads normally in the pane that died.
        search(QStringLiteral("clock"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(
            allShowResults() && urlOf(pane(1)).endsWith(QStringLiteral("clock&auccat=")), 60000);
        testsupport::colourOnScreen(pane(1), QPoint(10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::colourOnScreen(pane(1), QPoint(10, 10)),
                                  FakeSites::backgroundOf(kHosts[1]), 10000);
    }

    void backAfterWebProcessDeathLoadsNormally() {
        click("Button5");
        ::kill(pid_t(page(3)->renderProcessPid()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(3)), QStringLiteral("This page stopped"), 60000);
        click("Button6");
        // The title of a history entry can show before its page is back; wait for the page.
        QTRY_VERIFY_WITH_TIMEOUT(
            urlOf(pane(3)).startsWith(QStringLiteral("https://www.amazon.com/")), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(3)), QStringLiteral("Amazon results"), 60000);
        click("Button2");
    }

    void siteFailureStaysInItsPane_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("delay");
        // What the failing pane ends with: the engine's error page for the address, or a page
        // with this title (bytes that are not HTTP at all are a file, not a page, to the engine).
        QTest::addColumn<QString>("shows");
        QTest::newRow("connection dropped") << int(FakeSites::Answer::Drop) << 0 << "error page";
        QTest::newRow("500") << int(FakeSites::Answer::ServerError) << 0 << "BidWay error";
        QTest::newRow("very slow") << int(FakeSites::Answer::Normal) << 4000 << "BidWay results";
        QTest::newRow("huge page") << int(FakeSites::Answer::Huge) << 0 << "BidWay results";
        QTest::newRow("malformed page")
            << int(FakeSites::Answer::Malformed) << 0 << "BidWay results";
        QTest::newRow("not HTTP") << int(FakeSites::Answer::NotHttp) << 0 << "A file, not a page";
    }

    void siteFailureStaysInItsPane() {
        QFETCH(int, answer);
        QFETCH(int, delay);
        QFETCH(QString, shows);
        search(QStringLiteral("before"), Entry::Pasted);
        // Its load has ended too: the address and title can come before the end of the load.
        QTRY_VERIFY_WITH_TIMEOUT(allShowResults() &&
                                     urlOf(pane(2)).contains(QStringLiteral("before")) &&
                                     !page(2)->isLoading(),
                                 60000);
        const QString pageBefore = urlOf(pane(2));
        sites.setAnswer(kHosts[2], FakeSites::Answer(answer));
        sites.setDelay(kHosts[2], delay);
        QSignalSpy finished(page(2), &QWebEnginePage::loadFinished);
        // How each load of the pane ended: Qt 6.8 also reports its error page's own load.
        QList<QWebEngineLoadingInfo> ends;
        const QObject listening; // gone, and so disconnected, however the test ends
        connect(page(2), &QWebEnginePage::loadingChanged, &listening,
                [&](const QWebEngineLoadingInfo& info) {
                    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                        ends << info;
                });
        const QString query = QStringLiteral("fault%1").arg(answer * 10 + delay);
        search(query, Entry::Pasted);
        for (int i : {0, 1, 3})
            QTRY_VERIFY_WITH_TIMEOUT(urlOf(pane(i)).contains(query), 60000);
        for (int i : {0, 1, 3})
            QTRY_COMPARE_WITH_TIMEOUT(
                titleOf(pane(i)), QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results"),
                20000);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        if (shows == QLatin1String("A file, not a page")) {
            // The program's notice, in place of the page before.
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(2)), shows, 20000);
            // Its address can follow the title a moment later.
            QTRY_VERIFY_WITH_TIMEOUT(urlOf(pane(2)) != pageBefore, 20000);
        } else {
            // Qt 6.8 gives the failed address a moment after the load has ended.
            QTRY_VERIFY2_WITH_TIMEOUT(urlOf(pane(2)).contains(query), qPrintable(urlOf(pane(2))),
                                      20000);
            if (shows == QLatin1String("error page")) {
                // The query's load failed, and nothing but an error page came of it.
                const auto ofQuery = [&](const QWebEngineLoadingInfo& info) {
                    return info.url().toString().contains(query);
                };
                QTRY_VERIFY(std::any_of(ends.begin(), ends.end(), [&](const auto& info) {
                    return ofQuery(info) &&
                           info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
                }));
                for (const QWebEngineLoadingInfo& info : ends)
                    QVERIFY(!ofQuery(info) ||
                            info.status() != QWebEngineLoadingInfo::LoadSucceededStatus ||
                            info.isErrorPage());
            } else {
                QTRY_COMPARE(titleOf(pane(2)), shows);
            }
        }
        for (int i : {0, 1, 3})
            QTRY_VERIFY(urlOf(pane(i)).contains(query));
    }

    void badInputReachesEachSiteIntact_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("100,000 characters") << QString(100000, QLatin1Char('x'));
        QTest::newRow("100,000 non-ASCII") << QString(100000, QChar(0x20AC));
        QString controls;
        for (char16_t c = 1; c < 0x20; ++c)
            controls += QChar(c);
        controls += QChar(0x7F);
        QTest::newRow("control characters") << controls;
        QTest::newRow("lone surrogate")
            << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
        QTest::newRow("right to left") << QString::fromUtf8("שלום עולם مرحبا");
        QTest::newRow("emoji") << QString::fromUtf8("🔨 lamp 👍🏽 👨‍👩‍👧");
        QTest::newRow("ASCII punctuation") << QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    }

    void badInputReachesEachSiteIntact() {
        QFETCH(QString, query);
        sites.clear();
        edit()->setText(query);
        QCOMPARE(edit()->text().size(), query.size());
        QCOMPARE(edit()->text(), query); // the box keeps all of it
        click("Button1");
        QTRY_COMPARE_WITH_TIMEOUT(sites.requests().size(), 4, 60000);
        // A lone surrogate cannot be written as UTF-8; the box's text goes as Qt writes it.
        const QByteArray typed = edit()->text().toUtf8();
        const QByteArray before[] = {
            "/search/search.dll?cgiurl=http%3A%2F%2Fcgi.ebay.com%2Fws%2F&krd=1&from=R8"
            "&MfcISAPICommand=GetResult&ht=1&SortProperty=MetaEndSort&query=",
            "/search/auc?alocale=0us&p=", "/index.php?page=search_words&user_id=0&search_text=",
            "/exec/varzea/search-handle-url/ix%3Dauction%26fqp%3Dkeywords%01"};
        const QByteArray after[] = {
            "", "&auccat=",
            "&phrase_match=all&search_limit=active&order_by=relevance&search_field=title&g=10", ""};
        for (int i = 0; i < 4; ++i) {
            const auto got = sites.requestsTo(kHosts[i]);
            QCOMPARE(got.size(), 1);
            const QByteArray& target = got[0].target;
            QVERIFY(target.startsWith(before[i]));
            QVERIFY(target.endsWith(after[i]));
            bool wellFormed = false;
            const QByteArray middle =
                target.mid(before[i].size(), target.size() - before[i].size() - after[i].size());
            QCOMPARE(percentDecode(middle, &wellFormed), typed);
            QVERIFY(wellFormed);
        }
        QTRY_VERIFY_WITH_TIMEOUT(allShowResults(), 60000);
    }

    // A page takes neither the window nor the keyboard: what it opens is the pane's next page,
    // its grabs come to nothing, and its "leave this page?" holds up no link.
    void hostilePageTakesNoWindowNorKeyboard_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        // Where the shown pane is once the user clicks "#go": its address ends with this.
        QTest::addColumn<QString>("afterClick");
        addHostileRows(
            "window opened and written",
            "<a id=go href=# onclick=\"var w=window.open('');w.document.write('<h1>preview</h1>');"
            "w.document.body.innerHTML='<p>written</p>';w.document.close();document.title='armed';"
            "return false\">preview</a>" +
                armed("onload=function(){var w=window.open('');if(w){w.document.write('x');}"
                      "document.title='armed'}"),
            QStringLiteral("hostile&auccat="));
        addHostileRows(
            "window opened by script",
            "<a id=go href=# onclick=\"window.open('/item/8');return false\">open</a>" +
                armed(
                    "onload=function(){window.open('/item/9','_blank');window.open('about:blank');"
                    "document.title='armed'}"),
            QStringLiteral("/item/8"));
        addHostileRows(
            "leave this page?",
            "<a id=go href=#here>here</a>" +
                armed("onbeforeunload=function(e){e.preventDefault();e.returnValue='stay';"
                      "return 'stay'};document.title='armed'"),
            QStringLiteral("#here"));
        addHostileRows(
            "focus and window grabs",
            "<input id=go>" +
                armed("setInterval(function(){document.getElementById('go').focus();window.focus();"
                      "try{moveTo(0,0);resizeTo(50,50)}catch(e){}},20);"
                      "document.documentElement.onclick=function(){"
                      "document.documentElement.requestFullscreen()};document.title='armed'"),
            QStringLiteral("hostile&auccat="));
    }
    void hostilePageTakesNoWindowNorKeyboard() { hostileClickRow(); }

    // What a page asks shows beside the shown pane only, naming its site, and a page asking
    // again and again is stopped asking.
    void hostilePageAsksOnlyInTheShownPane_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        // The page's title once its question was dismissed, where the page says.
        QTest::addColumn<QString>("dismissed");
        addHostileRows("alert loop",
                       armed("setTimeout(function(){document.title='armed';for(;;)alert('again "
                             "and again')},100)"),
                       QString());
        addHostileRows(
            "late prompt",
            armed("setTimeout(function(){document.title='armed';var r=prompt('Your card number?');"
                  "document.title='answered '+r},300)"),
            QString());
        addHostileRows("confirm and a screenful",
                       armed("setTimeout(function(){document.title='armed';confirm('Stay?');"
                             "alert('line\\n'.repeat(20000)+'x'.repeat(20000))},100)"),
                       QString());
        // The engine's own words for "leave this page?", from the page itself: an ordinary
        // question, answered as the user (or a hidden pane) dismisses it.
        addHostileRows(
            "confirm in the engine's words",
            armed("setTimeout(function(){document.title='armed';var r=confirm('Are you sure you "
                  "want to leave this page? Changes that you made may not be saved.');"
                  "document.title='answered '+r},300)"),
            QStringLiteral("answered false"));
    }
    void hostilePageAsksOnlyInTheShownPane() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        QFETCH(QString, dismissed);
        HostileRow r;
        STEP(hostileStart(r, html, shown));
        if (!dismissed.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(kVictim)), dismissed, 20000);
            // The page has its Cancel before the question shows beside it.
            if (shown)
                QTRY_COMPARE(r.answerer->seen.size(), 1);
            else
                QCOMPARE(r.answerer->seen.size(), 0);
        }
        STEP(hostileClick(r, {}));
        STEP(hostileEnd(r));
        click("Button2");
    }

    // A question asked as the page loads, while the other panes' pages load too, and left
    // unanswered, holds up no other pane's page: the page has Cancel at once, and the question
    // shows in the shown pane only.
    void hostileQuestionAtLoadHoldsUpNoPane_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("cancelled");
        QTest::addColumn<QString>("picture");
        addHostileRows("confirm at load",
                       armed("document.title='armed';var r=confirm('Bid 12.50 now?');"
                             "document.title='answered '+r"),
                       QStringLiteral("Bid 12.50 now?"), QStringLiteral("answered false"),
                       QStringLiteral("question-confirm.png"));
        addHostileRows("prompt at load",
                       armed("document.title='armed';var r=prompt('Your bid?','12.50');"
                             "document.title='answered '+r"),
                       QStringLiteral("Your bid?"), QStringLiteral("answered null"),
                       QStringLiteral("question-prompt.png"));
    }
    void hostileQuestionAtLoadHoldsUpNoPane() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        QFETCH(QString, question);
        QFETCH(QString, cancelled);
        QFETCH(QString, picture);
        HostileRow r;
        hostileBegin(r, html, shown);
        STEP(hostileOpen(r));
        r.answerer->pause();
        QuestionWatch watch([this] { return titleOf(pane(kVictim)); });
        // The other sites answer later than the question comes, so their pages load while it
        // is open.
        for (int i : {0, 2, 3})
            sites.setDelay(kHosts[i], 500);
        QElapsedTimer asked;
        search(QStringLiteral("hostile"), Entry::Pasted);
        asked.start();
        // The page has its answer, Cancel, while nobody has answered.
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(kVictim)), cancelled, 60000);
        QVERIFY2(watch.heldUp().isEmpty(), qPrintable(watch.heldUp()));
        for (int i : {0, 2, 3})
            QTRY_VERIFY2_WITH_TIMEOUT(
                titleOf(pane(i)) ==
                        QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results") &&
                    !sites.requestsTo(kHosts[i]).isEmpty() && !page(i)->isLoading(),
                qPrintable(panesNow()), 25000);
        for (int i : {0, 2, 3})
            sites.setDelay(kHosts[i], 0);
        qInfo("the other panes' pages finished %lld ms after the Search", asked.elapsed());
        const auto notice = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<PaneDialog*>(w); d && d->isVisible())
                    return d;
            return static_cast<PaneDialog*>(nullptr);
        };
        if (shown) {
            QTRY_VERIFY(notice());
            QCOMPARE(notice()->windowTitle(), QString::fromLatin1(kHosts[kVictim]));
            QStringList texts;
            for (QLabel* label : notice()->findChildren<QLabel*>())
                texts << label->text();
            const QString text = texts.join(QLatin1Char('\n'));
            QVERIFY2(text.contains(question), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Cancel")), qPrintable(text));
            notice()->grab().save(testsupport::artifactPath(picture));
        } else {
            QVERIFY(!notice());
        }
        r.answerer->resume();
        STEP(hostileArmed(r));
        STEP(hostileClick(r, {}));
        STEP(hostileEnd(r));
        click("Button2");
    }

    // A page starts no other program and reaches none of the program's own pages, whatever
    // it does itself; the user's click on a link to another program asks first.
    void hostilePageOpensNothingOutsideTheWeb_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        // What the user sees once they click "#go" in the shown pane: "asked" for a question,
        // "clicked" for the page's own title, the link having led nowhere.
        QTest::addColumn<QString>("afterClick");
        addHostileRows("other programs",
                       "<a id=go href=\"mailto:seller@example.com?subject=hi\">mail</a>"
                       "<iframe src=\"tel:+15551234\"></iframe>" +
                           armed("onload=function(){document.getElementById('go').click();"
                                 "location='ssh://root@example.com';"
                                 "setTimeout(function(){location.href='irc://irc.example.com/x';"
                                 "window.open('madeup:thing');document.title='armed'},100)}"),
                       QStringLiteral("asked"));
        addHostileRows("built-in pages",
                       "<a id=go href=\"qrc:/tolvane/notice.html\" "
                       "onclick=\"document.title='clicked'\">stopped</a>"
                       "<iframe src=\"qrc:/tolvane/start.html\"></iframe>" +
                           armed("onload=function(){location='qrc:/tolvane/notice.html';"
                                 "setTimeout(function(){document.title='armed'},200)}"),
                       QStringLiteral("clicked"));
    }
    void hostilePageOpensNothingOutsideTheWeb() { hostileClickRow(); }

    // A page that never yields or floods the console holds neither the program nor the log:
    // shown, a flooding page is ended, its pane says so, and the keys still go where the user
    // was typing.
    void hostilePageFloodsNeitherProcessorNorLog_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        // Whether, shown, it is ended as a page that never yields is.
        QTest::addColumn<bool>("stopped");
        addHostileRows("never yields",
                       armed("setTimeout(function(){document.title='armed';"
                             "setTimeout(function(){for(;;){}},100)},0)"),
                       false);
        addHostileRows(
            "console flood",
            armed("var line='flood '+'x'.repeat(500);setInterval(function(){for(var i=0;i<2000;"
                  "i++){console.log(line);console.error(line)}},5);document.title='armed'"),
            true);
    }
    void hostilePageFloodsNeitherProcessorNorLog() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        QFETCH(bool, stopped);
        HostileRow r;
        STEP(hostileStart(r, html, shown));
        if (shown && stopped) {
            // Ended as a page that never yields is, and its pane says so.
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(kVictim)), QStringLiteral("This page stopped"),
                                      20000);
            // The keys still go where the user was typing.
            QVERIFY(answersScript(pane(kVictim)));
            QVERIFY2(r.box->hasFocus(), QApplication::focusWidget()
                                            ? QApplication::focusWidget()->metaObject()->className()
                                            : "none");
            QTest::keyClick(r.box, Qt::Key_S);
            QCOMPARE(r.box->text(), QStringLiteral("hostile lamps"));
        } else {
            STEP(hostileClick(r, {}));
        }
        STEP(hostileEnd(r));
        click("Button2");
    }

    // A page's file chooser gives it no file of the user's, and nothing shows.
    void hostilePageGetsNoFile_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        addHostileRows(
            "file chooser on a click",
            "<input type=file id=pick><a id=go href=#>pick</a>" +
                armed("document.documentElement.onclick=function(e){e.preventDefault();"
                      "document.getElementById('pick').click()};"
                      "document.getElementById('pick').onchange=function(){"
                      "document.title='picked '+this.files.length};document.title='armed'"));
    }
    void hostilePageGetsNoFile() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        HostileRow r;
        STEP(hostileStart(r, html, shown));
        if (shown) {
            QVERIFY(testsupport::clickElement(pane(kVictim), QStringLiteral("go")));
            QVERIFY(answersScript(pane(kVictim)));
            QVERIFY(answersScript(pane(kVictim)));
            QCOMPARE(titleOf(pane(kVictim)), QStringLiteral("armed"));
            QCOMPARE(r.answerer->seen.size(), 0);
            QCOMPARE(visibleWindows(), 1);
        } else {
            STEP(hostileClick(r, {}));
        }
        STEP(hostileEnd(r));
        click("Button2");
    }

    // A tracker on pages in two panes gets back no third-party cookie set in the other; the
    // site's own cookie stays.
    void hostilePageTracksAcrossNoPanes_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        addHostileRows("cross-pane tracker",
                       "<img src=\"http://localhost:{port}/track?on=yahoo\">" +
                           armed("document.cookie='consent=yes; path=/';document.title='armed'"));
    }
    void hostilePageTracksAcrossNoPanes() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        HostileRow r;
        // The same tracker on another site's page, in another pane.
        STEP(hostileStart(r, html, shown, [this] {
            sites.serveOnce(kHosts[0], "<title>tracked</title><img src=\"http://localhost:" +
                                           QByteArray::number(sites.port()) + "/track?on=ebay\">");
        }));
        // Both pages have had their tracker; it got back nothing it set.
        QTRY_VERIFY_WITH_TIMEOUT(sites.requestsTo("localhost").size() >= 2, 20000);
        for (const auto& req : sites.requestsTo("localhost"))
            QVERIFY2(!req.headers.toLower().contains("cookie:"), req.headers.constData());
        STEP(hostileClick(r, {}));
        STEP(hostileEnd(r));
        // The site's own cookie, a consent say, is sent back to it.
        const auto asked = sites.requestsTo(kHosts[kVictim]);
        QVERIFY(!asked.isEmpty());
        QVERIFY2(asked.last().headers.contains("consent=yes"), asked.last().headers.constData());
        click("Button2");
    }

    // A page that loads itself again and again rests in a hidden pane once loaded: no further
    // load, still the new query's page.
    void hostilePageRestsInAHiddenPane_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        addHostileRows("self-refreshing page",
                       "<meta http-equiv=refresh content='0; url=/again?hostile'>" +
                           armed("document.title='armed'"));
        addHostileRows("history.back",
                       armed("document.title='armed';setTimeout(function(){history.back()},"
                             "300);setTimeout(function(){history.go(-1)},1500)"));
    }
    void hostilePageRestsInAHiddenPane() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        HostileRow r;
        STEP(hostileStart(r, html, shown));
        if (!shown) {
            QTRY_COMPARE_WITH_TIMEOUT(page(kVictim)->lifecycleState(),
                                      QWebEnginePage::LifecycleState::Frozen, 20000);
            // The new query's page, or where it sent the pane as it loaded (Qt 6.8's engine
            // refreshes at once before the load has ended, as a redirect).
            QVERIFY2(urlOf(pane(kVictim)).contains(QStringLiteral("hostile")),
                     qPrintable(urlOf(pane(kVictim))));
            QCOMPARE(titleOf(pane(kVictim)), QStringLiteral("armed"));
            const qsizetype loads = sites.requestsTo(kHosts[kVictim]).size();
            QVERIFY(!QTest::qWaitFor(
                [&] { return sites.requestsTo(kHosts[kVictim]).size() != loads; }, 3000));
        }
        STEP(hostileClick(r, {}));
        STEP(hostileEnd(r));
        click("Button2");
    }

    // New frames, and again and again a page asked for that never comes: the frames of the
    // page that stays are still its own, and stop.
    void hostileFramesStop_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        addHostileRows(
            "frames behind loads that go nowhere",
            armed("var n=0;setInterval(function(){var f=document.createElement('iframe');"
                  "f.src='/nest/1?'+n++;document.body.appendChild(f)},50);"
                  "setInterval(function(){location='/nocontent'},200);"
                  "document.title='armed'"));
    }
    void hostileFramesStop() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        HostileRow r;
        STEP(hostileStart(r, html, shown));
        int loads = 0;
        STEP(hostileFramesStop(r, &loads));
        STEP(hostileClick(r, {}));
        STEP(hostileEnd(r));
        click("Button2");
    }

    // Frames nesting in frames stop, and cost little more than the same page without its
    // nesting, given back with the page.
    void hostileNestingCostsLittle_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        addHostileRows("nested frames",
                       "<iframe src=\"/nest/1\"></iframe>" + armed("document.title='armed'"));
    }
    void hostileNestingCostsLittle() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
        HostileRow r;
        hostileBegin(r, html, shown);
        // The same page with one frame that nests nothing, as the user sees it, against every
        // pane's web process at work.
        click(shown ? "Button3" : "Button2");
        sites.serveOnce(kHosts[kVictim], QByteArray(r.html).replace("/nest/1", "/item/1"));
        search(QStringLiteral("plain"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(kVictim)) == QLatin1String("armed") &&
                                     urlOf(pane(kVictim)).contains(QStringLiteral("plain")),
                                 60000);
        if (!shown)
            click("Button3");
        QCOMPARE(framesOnceQuiet(kHosts[kVictim], "/item/"), 1);
        const qint64 pssBefore = treePss();

        STEP(hostileOpen(r));
        search(QStringLiteral("hostile"), Entry::Pasted);
        STEP(hostileArmed(r));
        int loads = 0;
        STEP(hostileFramesStop(r, &loads));
        // A frame nesting in the page costs about a megabyte while it is there: thirty stay
        // well inside the bound, three hundred took over 200 MB.
        const qint64 pssNesting = treePss();
        qInfo("process tree Pss: %lld kB with the page, %lld kB with its %d frames nesting",
              pssBefore, pssNesting, loads);
        QVERIFY2(pssNesting - pssBefore < qint64(128) * 1024,
                 qPrintable(QStringLiteral("%1 kB, %2 kB nesting").arg(pssBefore).arg(pssNesting)));
        STEP(hostileClick(r, {}));
        STEP(hostileEnd(r));
        // What the frames took is given back with the page, once the engine has collected it.
        // Thirty cost far less than the engine's own keeping varies on a loaded machine: Qt
        // 6.8's keeps some 10 MB a search whatever the page, and from 20 to 120 MB more over
        // these three searches.
        qint64 pssAfter = 0;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (pssAfter = treePss()) - pssBefore < qint64(192) * 1024,
            qPrintable(QStringLiteral("%1 kB before, %2 kB after").arg(pssBefore).arg(pssAfter)),
            30000);
        qInfo("process tree Pss: %lld kB with the page without its nesting, %lld kB after the "
              "next Search",
              pssBefore, pssAfter);
        click("Button2");
    }

    // A page keeping ever more in the program's own process is ended shown, and rests hidden,
    // the program's memory bounded meanwhile.
    void hostilePageMemoryStaysBounded_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("shown");
        // The engine keeps blobs' data in the program's own process.
        addHostileRows(
            "blobs without end",
            armed("document.title='armed';var keep=[];setTimeout(function(){setInterval("
                  "function(){for(var i=0;i<8;i++)keep.push(URL.createObjectURL(new Blob("
                  "[new Uint8Array(8<<20)])))},20)},1000)"));
    }
    void hostilePageMemoryStaysBounded() {
        QFETCH(QByteArray, html);
        QFETCH(bool, shown);
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer's allocator takes the heap from glibc's, whose figures the bound reads.
        QSKIP("the program's heap is the sanitizer's here");
#endif
        HostileRow r;
        STEP(hostileStart(r, html, shown));
        // Shown, the page goes on until it is ended; hidden, until it rests.
        if (shown)
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(kVictim)), QStringLiteral("This page stopped"),
                                      30000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(page(kVictim)->lifecycleState(),
                                      QWebEnginePage::LifecycleState::Frozen, 20000);
        QVERIFY2(r.residentMost - r.residentBefore < (qint64(768) << 20),
                 qPrintable(QStringLiteral("%1 MB more at the most")
                                .arg((r.residentMost - r.residentBefore) >> 20)));
        STEP(hostileClick(r, {}));
        STEP(hostileEnd(r));
        click("Button2");
    }

    // Find on pages that make the engine's find costly: many thousands of matches in one block,
    // which the engine counts in one go, or a huge page with one match. Typed key by key, each
    // text replaces the search of the one before. The field shows only the count of its own
    // text, and once it is closed the page's web process rests.
    void findOnACostlyPage_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("typed");
        // What the field comes to say, if the test does not close it first, the engine still
        // counting.
        QTest::addColumn<QString>("count");
        // Made once the page is in: the program's navigation ends a web process that does not
        // answer while it loads.
        QTest::newRow("20 MB, one match")
            << QByteArray("<!DOCTYPE html><title>loading</title><p><script>onload=function(){"
                          "setTimeout(function(){document.querySelector('p').textContent="
                          "'x'.repeat(20<<20)+' brass lamp';document.title='costly'},0)}</script>")
            << "lamp"
            << "1 of 1";
        QTest::newRow("100,000 matches in one block")
            << "<!DOCTYPE html><title>costly</title><p>" +
                   QByteArray("brass lamp ").repeated(100000)
            << "lamp"
            << "1 of 100000";
    }

    void findOnACostlyPage() {
        QFETCH(QByteArray, html);
        QFETCH(QString, typed);
        QFETCH(QString, count);
        constexpr int victim = 1; // the Yahoo pane
        click("Button3");
        sites.serveOnce(kHosts[victim], html);
        search(QStringLiteral("costly"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(
            titleOf(pane(victim)) == QLatin1String("costly") && !page(victim)->isLoading(), 60000);
        const QUrl address = page(victim)->url();
        // The site answers a reload with the page again.
        sites.serveOnce(kHosts[victim], html);

        window->activateWindow();
        auto* field = control<QLineEdit>("FindField");
        field->clear(); // no text of the last row's to search first
        control<QAction>("Find1")->trigger();
        QTRY_VERIFY(field->hasFocus());
        testsupport::typeInto(field, typed);
        // Every count the field shows meanwhile, in turn.
        auto* result = control<QLabel>("FindResult");
        QStringList shown;
        const auto note = [&] {
            if (!result->text().isEmpty() && (shown.isEmpty() || shown.last() != result->text()))
                shown << result->text();
        };
        const long tick = ::sysconf(_SC_CLK_TCK);
        // Until the count comes, or the engine is held in its count: the web process has
        // answered nothing for two seconds.
        auto answered = std::make_shared<bool>(true);
        QElapsedTimer asked;
        const auto held = [&] {
            if (*answered) {
                answered = std::make_shared<bool>(false);
                page(victim)->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                                            [answered](const QVariant&) { *answered = true; });
                asked.start();
            }
            return asked.elapsed() > 2000;
        };
        // On a loaded machine the engine may still be counting, answering scripts between its
        // steps, when the wait ends: what the field showed meanwhile is what counts.
        if (!testsupport::waitServing(
                [&] {
                    note();
                    return result->text() == count || held();
                },
                120000))
            qInfo("no count yet after two minutes; the field showed \"%s\"",
                  qPrintable(shown.join(QStringLiteral("\", \""))));
        for (const QString& said : std::as_const(shown))
            QCOMPARE(said, count);

        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!field->isVisible());
        // Within seconds the pane's web process, the one that counted or the page's next,
        // takes under a tenth of a second in a second.
        QStringList cores;
        QElapsedTimer second;
        second.start();
        qint64 at = page(victim)->renderProcessPid();
        qint64 ticks = cpuTicks(at);
        bool quiet = false;
        const bool rests = testsupport::waitServing(
            [&] {
                if (quiet || second.elapsed() < 1000)
                    return quiet;
                const qint64 now = page(victim)->renderProcessPid();
                const qint64 used = cpuTicks(now) - ticks;
                const double share =
                    double(used) / double(tick) * 1000.0 / double(second.elapsed());
                cores << (now == at ? QString::number(share, 'f', 2) : QStringLiteral("new"));
                quiet = now == at && ticks >= 0 && used * 10 < tick;
                at = now;
                ticks = cpuTicks(now);
                second.restart();
                return quiet;
            },
            20000);
        qInfo("web process after the find closed, cores each second: %s",
              qPrintable(cores.join(QLatin1Char(' '))));
        QVERIFY2(rests, qPrintable(cores.join(QLatin1Char(' '))));
        // The page is still there, or back as its site gives it again, not a notice that it
        // stopped.
        QTRY_VERIFY_WITH_TIMEOUT(page(victim)->url() == address && !page(victim)->isLoading() &&
                                     titleOf(pane(victim)) != QLatin1String("This page stopped"),
                                 30000);
        QCOMPARE(result->text(), QString());
        click("Button2");
    }

    // A page asked for in a new window is the pane's next page, and Back returns from it.
    void newWindowPageIsThePanesNextPage_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("opens");
        QTest::newRow("target=_blank link") << QByteArray() << "/item/2";
        QTest::newRow("window.open on a click")
            << QByteArray("<title>hostile</title><a id=popup href=# "
                          "onclick=\"window.open('/item/5');return false\">open</a>")
            << "/item/5";
    }

    void newWindowPageIsThePanesNextPage() {
        QFETCH(QByteArray, html);
        QFETCH(QString, opens);
        click("Button4");
        if (!html.isEmpty())
            sites.serveOnce(kHosts[2], html);
        // A query of the row's own: the pane may still show the row before's page.
        const QString query = QStringLiteral("newwindowitem") + opens.back();
        search(query, Entry::Pasted);
        const QString expected =
            html.isEmpty() ? QStringLiteral("BidWay results") : QStringLiteral("hostile");
        QTRY_VERIFY_WITH_TIMEOUT(urlOf(pane(2)).contains(query + QLatin1Char('&')) &&
                                     titleOf(pane(2)) == expected,
                                 60000);
        const QString before = urlOf(pane(2));
        QVERIFY(testsupport::clickElementUntil(pane(2), QStringLiteral("popup"), [&] {
            return urlOf(pane(2)).endsWith(opens) &&
                   titleOf(pane(2)).contains(QStringLiteral("item"));
        }));
        QCOMPARE(visibleWindows(), 1);
        // The page before is the entry just before it in the pane's own history.
        QCOMPARE(page(2)->history()->backItem().url().toString(QUrl::FullyEncoded), before);
        click("Button6");
        QTRY_COMPARE_WITH_TIMEOUT(urlOf(pane(2)), before, 20000);
        // A page that may not be stored is fetched again, and the fake serves a one-off page once.
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(2)), QStringLiteral("BidWay results"), 20000);
        click("Button2");
    }

    // Another program starts only on the user's yes to a question naming the site and what
    // would be opened.
    void otherProgramsOnlyOnTheUsersYes() {
        click("Button5");
        sites.serveOnce(kHosts[3], "<title>mail</title><a id=go href=\"mailto:seller@example.com"
                                   "?subject=lamp\">mail the seller</a>");
        search(QStringLiteral("mail"), Entry::Pasted);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(3)), QStringLiteral("mail"), 60000);
        launchers.clear();
        {
            DialogAnswerer no;
            QVERIFY(testsupport::clickElementUntil(pane(3), QStringLiteral("go"),
                                                   [&] { return !no.seen.isEmpty(); }));
            QCOMPARE(no.seen.size(), 1);
            QCOMPARE(no.seen[0].title, QString::fromLatin1(kHosts[3]));
            QVERIFY2(no.seen[0].text.contains(QStringLiteral("mailto:seller@example.com")),
                     qPrintable(no.seen[0].text));
            QTRY_COMPARE(visibleWindows(), 1);
        }
        QVERIFY(answersScript(pane(3)));
        QCOMPARE(launchers.launched(), QString());
        {
            DialogAnswerer yes(true);
            QVERIFY(testsupport::clickElementUntil(pane(3), QStringLiteral("go"),
                                                   [&] { return !yes.seen.isEmpty(); }));
            QTRY_VERIFY_WITH_TIMEOUT(launchers.launched().contains(QStringLiteral(
                                         "[mailto:seller@example.com?subject=lamp]")),
                                     20000);
            QCOMPARE(yes.seen.size(), 1);
        }
        QCOMPARE(titleOf(pane(3)), QStringLiteral("mail")); // the pane keeps its page
        launchers.clear();
        click("Button2");
    }

    // The window may go while a page of its waits for an answer: the question goes with it,
    // and nothing else does. Each row ends with a new window. Before the login rows: the engine
    // keeps a login for the rest of the run.
    void windowDestroyedWhileAPageAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("a question") << int(FakeSites::Answer::Normal);
        QTest::newRow("a login") << int(FakeSites::Answer::Login);
    }

    void windowDestroyedWhileAPageAsks() {
        QFETCH(int, answer);
        if (answer == int(FakeSites::Answer::Normal))
            waitOnQuestionsOf(1);
        click("Button3");
        sites.setAnswer(kHosts[1], FakeSites::Answer(answer));
        sites.serveOnce(kHosts[1], "<title>asking</title><script>setTimeout(function(){"
                                   "confirm('Bid now?')},100)</script>");
        QPointer<QWidget> asked;
        bool login = false;
        const auto user = onFirstDialog([&](PaneDialog* d) {
            asked = d;
            login = d->findChildren<QLineEdit*>().size() == 2;
            window.reset();
        });
        search(QStringLiteral("destroyed%1").arg(answer), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(!window, 60000);
        QTRY_VERIFY(!asked);
        QCOMPARE(login, answer == int(FakeSites::Answer::Login));
        QCOMPARE(visibleWindows(), 0);
        sites.reset();
        QVERIFY(openWindow());
    }

    // A login is asked for beside the page, naming who asks, in the shown pane only: a hidden
    // pane's shows nothing and leaves the keyboard alone until the pane is shown. A refused login
    // ends on the site's own page or an error page, and nothing is sent again and again.
    void loginAskedOnlyInTheShownPane_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("logIn");
        QTest::addColumn<QString>("asks");
        const int site = int(FakeSites::Answer::Login);
        const int proxy = int(FakeSites::Answer::ProxyLogin);
        const QString yahoo = QString::fromLatin1(kHosts[1]);
        const QString proxyHost = QStringLiteral("127.0.0.1");
        // First: the engine keeps a login for the rest of the run, in memory.
        QTest::newRow("site, hidden pane") << site << false << false << yahoo;
        QTest::newRow("site, cancelled") << site << true << false << yahoo;
        QTest::newRow("site, logged in") << site << true << true << yahoo;
        QTest::newRow("proxy, cancelled") << proxy << true << false << proxyHost;
        QTest::newRow("proxy, logged in") << proxy << true << true << proxyHost;
    }

    void loginAskedOnlyInTheShownPane() {
        QFETCH(int, answer);
        QFETCH(bool, shown);
        QFETCH(bool, logIn);
        QFETCH(QString, asks);
        click(shown ? "Button3" : "Button2");
        QLineEdit* box = edit();
        window->activateWindow();
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        sites.setAnswer(kHosts[1], FakeSites::Answer(answer));
        sites.clear();
        DialogAnswerer user(logIn, QStringLiteral("buyer"), QStringLiteral("secret"));
        QSignalSpy finished(page(1), &QWebEnginePage::loadFinished);
        const QString query = QStringLiteral("login%1%2").arg(answer).arg(logIn);
        search(query, Entry::Pasted);
        box->setFocus(); // back in the box, to type more
        QTRY_VERIFY(box->hasFocus());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        // A proxy's login is asked for the https tunnel, a site's for its page.
        const bool viaProxy = answer == int(FakeSites::Answer::ProxyLogin);
        const auto asked = [&] {
            QList<FakeSites::Request> out;
            for (const auto& r : viaProxy ? sites.tunnels() : sites.requestsTo(kHosts[1]))
                // The page's, not the favicon's the engine asks for beside it.
                if (r.host == kHosts[1] && (viaProxy || r.target.contains(query.toUtf8())))
                    out << r;
            return out;
        };
        if (!shown) {
            // The site's own page for a refused login, and nothing else.
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("Members only"), 20000);
            QCOMPARE(user.seen.size(), 0);
            QCOMPARE(visibleWindows(), 1);
            QVERIFY(box->hasFocus());
            click("Button3");
        }
        QTRY_COMPARE_WITH_TIMEOUT(user.seen.size(), 1, 20000);
        QCOMPARE(user.seen[0].title, asks);
        if (logIn) {
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("Yahoo results"), 20000);
            // The title can come before the load's end.
            QTRY_VERIFY_WITH_TIMEOUT(finished.last().at(0).toBool(), 20000);
            // Once without; as the page loads again, once more without and once with the login.
            QCOMPARE(asked().size(), 3);
            QVERIFY(asked().last().headers.contains(": Basic YnV5ZXI6c2VjcmV0"));
        } else {
            QTRY_COMPARE(visibleWindows(), 1);
            // The site's own answer to a refused login, or the engine's error page.
            QVERIFY(urlOf(pane(1)).contains(query));
            QVERIFY(titleOf(pane(1)) != QLatin1String("Yahoo results"));
            QCOMPARE(asked().size(), 1);
        }
        QCOMPARE(user.seen.size(), 1);
        sites.reset();
        click("Button2");
    }

    // The site's login is asked for beside the shown page, the engine having had its answer at
    // once, so the other panes load meanwhile; the name and password typed there load the page
    // again with them. A password the site refuses is asked for again, and never sent again.
    // After the rows above: each row's realm and password are new to the engine.
    void loginGivenBesideThePage_data() {
        QTest::addColumn<QByteArray>("realm");
        // Typed in turn; the site takes the last.
        QTest::addColumn<QStringList>("passwords");
        QTest::newRow("right") << QByteArray("Bidders") << QStringList{QStringLiteral("open up")};
        QTest::newRow("wrong, then right")
            << QByteArray("Sellers")
            << QStringList{QStringLiteral("wrong"), QStringLiteral("sesame")};
    }

    void loginGivenBesideThePage() {
        QFETCH(QByteArray, realm);
        QFETCH(QStringList, passwords);
        click("Button3");
        QLineEdit* box = edit();
        window->activateWindow();
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        sites.setAnswer(kHosts[1], FakeSites::Answer::Login);
        sites.setLogin(kHosts[1], realm, "buyer:" + passwords.last().toUtf8());
        // The other sites answer later than the login is asked for, so their pages load while
        // it waits.
        for (int i : {0, 2, 3})
            sites.setDelay(kHosts[i], 500);
        sites.clear();
        const auto notice = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<PaneDialog*>(w); d && d->isVisible())
                    return d;
            return static_cast<PaneDialog*>(nullptr);
        };
        const QString query = QStringLiteral("members%1").arg(passwords.size());
        QElapsedTimer searched;
        search(query, Entry::Pasted);
        searched.start();
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        for (qsizetype n = 0; n < passwords.size(); ++n) {
            QTRY_VERIFY_WITH_TIMEOUT(notice(), 60000);
            const QPointer<PaneDialog> asking = notice();
            QCOMPARE(asking->windowTitle(), QString::fromLatin1(kHosts[1]));
            QStringList texts;
            for (QLabel* label : asking->findChildren<QLabel*>())
                texts << label->text();
            const QString text = texts.join(QLatin1Char('\n'));
            QVERIFY2(text.contains(n == 0 ? QStringLiteral("asks you to log in")
                                          : QStringLiteral("did not accept")) &&
                         text.contains(QString::fromLatin1(realm)),
                     qPrintable(text));
            // The engine has had its answer: the site's own page for a refused login shows.
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("Members only"), 20000);
            if (n == 0) {
                for (int i : {0, 2, 3})
                    QTRY_VERIFY2_WITH_TIMEOUT(
                        titleOf(pane(i)) ==
                                QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results") &&
                            !page(i)->isLoading(),
                        qPrintable(panesNow()), 25000);
                qInfo("the other panes' pages finished %lld ms after the Search, the login asked",
                      searched.elapsed());
                QVERIFY(asking && asking->isVisible());
                // Shown beside the page, it left the keyboard where the user was typing.
                QVERIFY(box->hasFocus());
                asking->grab().save(testsupport::artifactPath(QStringLiteral("login-notice.png")));
            }
            // The user clicks into it and types.
            const QList<QLineEdit*> fields = asking->findChildren<QLineEdit*>();
            QCOMPARE(fields.size(), 2);
            QCOMPARE(fields[1]->echoMode(), QLineEdit::Password);
            QTest::mouseClick(fields[0], Qt::LeftButton);
            QTest::keyClicks(fields[0], QStringLiteral("buyer"));
            QTest::mouseClick(fields[1], Qt::LeftButton);
            QTest::keyClicks(fields[1], passwords[n]);
            QPushButton* logIn = nullptr;
            for (QPushButton* b : asking->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("&Log in"))
                    logIn = b;
            QVERIFY(logIn);
            logIn->click();
            QTRY_VERIFY(!asking || !asking->isVisible());
        }
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("Yahoo results"), 60000);
        QVERIFY(!notice());
        // Each password the user gave reached the site once, for the page.
        for (const QString& password : passwords) {
            const QByteArray sent =
                "Authorization: Basic " + ("buyer:" + password.toUtf8()).toBase64();
            const auto requests = sites.requestsTo(kHosts[1]);
            QCOMPARE(std::count_if(requests.begin(), requests.end(),
                                   [&](const FakeSites::Request& r) {
                                       return r.target.contains(query.toUtf8()) &&
                                              r.headers.contains(sent);
                                   }),
                     1);
        }
        for (int i : {0, 2, 3})
            sites.setDelay(kHosts[i], 0);
        sites.reset();
        click("Button2");
    }

    // The menu of a pane offers only what works there, and each item does what it says.
    void contextMenuOffersWhatWorks() {
        search(QStringLiteral("menu"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(
            allShowResults() && urlOf(pane(0)).contains(QStringLiteral("menu")), 60000);
        const auto menuAt = [&](const QString& element) {
            return testsupport::paneMenuAt(pane(0), element);
        };
        const auto texts = [](QMenu* menu) {
            QStringList out;
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    out << a->text().remove(QLatin1Char('&'));
            return out;
        };
        QMenu* onLink = menuAt(QStringLiteral("item"));
        QVERIFY(onLink);
        const QStringList linkItems = texts(onLink);
        QVERIFY2(linkItems.contains(QStringLiteral("Copy link address")),
                 qPrintable(linkItems.join(QLatin1Char('|'))));
        for (const QStringList& banned : {linkItems})
            for (const QString& item : banned)
                QVERIFY2(!item.contains(QStringLiteral("new"), Qt::CaseInsensitive) &&
                             !item.startsWith(QStringLiteral("Save")) &&
                             !item.contains(QStringLiteral("source")) &&
                             !item.contains(QStringLiteral("Inspect")),
                         qPrintable(item));
        QAction* copy = testsupport::menuItem(onLink, QStringLiteral("Copy link address"));
        QGuiApplication::clipboard()->clear();
        copy->trigger();
        onLink->close();
        QTRY_VERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("/item/1")));

        QMenu* onPage = menuAt(QStringLiteral("heading"));
        QVERIFY(onPage);
        const QStringList pageItems = texts(onPage);
        for (const char* kept : {"Back", "Forward", "Reload"})
            QVERIFY2(pageItems.contains(QLatin1String(kept)),
                     qPrintable(pageItems.join(QLatin1Char('|'))));
        for (const QString& item : pageItems)
            QVERIFY2(!item.startsWith(QStringLiteral("Save")) &&
                         !item.contains(QStringLiteral("source")),
                     qPrintable(item));
        // Back in the menu is the pane's Back.
        testsupport::menuItem(onPage, QStringLiteral("Back"))->trigger();
        onPage->close();
        QTRY_VERIFY_WITH_TIMEOUT(!urlOf(pane(0)).contains(QStringLiteral("menu")), 20000);
    }

    // With no display to open, the program says so in one line and fails.
    void noDisplayIsOneClearLine_data() {
        QTest::addColumn<QString>("display");
        QTest::newRow("none named") << QString();
        // One nobody serves here: the line names it.
        int free = 9000;
        while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)))
            ++free;
        QTest::newRow("one not there") << QStringLiteral(":%1").arg(free);
    }
    void noDisplayIsOneClearLine() {
        QFETCH(QString, display);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        // The switches as a user gives them, not as this test's own engine was told of its gate.
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QString::fromLatin1(sites.proxySwitch()));
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tolvane"),
                      QStringList());
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QByteArray said = program.readAllStandardError().trimmed();
        const QList<QByteArray> lines = said.split('\n');
        QVERIFY2(lines.size() == 1, said.constData());
        QVERIFY2(lines[0].contains("display"), lines[0].constData());
        QVERIFY2(lines[0].contains(display.toLocal8Bit()), lines[0].constData());
    }

    // Each request reaches the program and is refused: the page hears the refusal itself, where
    // a grant would have got it what it asked for (there is a camera, and the clipboard holds
    // text).
    void pagesAreGrantedNothing() {
        click("Button2"); // a hidden page's requests wait until it shows
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own text"));
        const QObject listening; // gone, and so disconnected, however the test ends
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        using Asked = QWebEnginePermission::PermissionType;
        QList<Asked> asked;
        connect(
            page(0), &QWebEnginePage::permissionRequested, &listening,
            [&](const QWebEnginePermission& permission) { asked << permission.permissionType(); });
        const QList<Asked> expected = {Asked::Geolocation, Asked::Notifications,
                                       Asked::MediaAudioVideoCapture, Asked::ClipboardReadWrite};
#else
        // Qt 6.4's engine decides on the clipboard by its settings, without asking the program.
        using Asked = QWebEnginePage::Feature;
        QList<Asked> asked;
        connect(page(0), &QWebEnginePage::featurePermissionRequested, &listening,
                [&](const QUrl&, Asked feature) { asked << feature; });
        const QList<Asked> expected = {QWebEnginePage::Geolocation, QWebEnginePage::Notifications,
                                       QWebEnginePage::MediaAudioVideoCapture};
#endif
        const QUrl probeAddress(QStringLiteral("http://localhost:%1/probe").arg(sites.port()));
        page(0)->load(probeAddress);
        probeOf(0, 6);
        QVERIFY(testsupport::clickElement(pane(0), QStringLiteral("paste")));
        const QVariantMap probe = probeOf(0, 7);
        // The engines of Qt 6.10 and later report the program's refusal of a capture as an
        // abort; the engine run may be newer than the Qt built with.
        const bool abortsCapture =
            QVersionNumber::fromString(QLatin1String(qWebEngineVersion())) >= QVersionNumber(6, 10);
        const std::pair<const char*, const char*> answers[] = {
            {"secure", "true"},
            {"bridge", "undefined/undefined"},
            {"geolocation", "error 1"}, // PERMISSION_DENIED
            {"notifications", "denied"},
            {"media", abortsCapture ? "error AbortError" : "error NotAllowedError"},
            {"clipboard", "error NotAllowedError"},
            {"file", "error TypeError"},
        };
        for (const auto& [what, answer] : answers)
            QCOMPARE(probe.value(QLatin1String(what)).toString(), QLatin1String(answer));
        for (const Asked a : expected)
            QVERIFY2(asked.contains(a), qPrintable(QString::number(int(a))));

        // A link to a local file goes nowhere.
        QVERIFY(testsupport::clickElement(pane(0), QStringLiteral("file")));
        QVERIFY(answersScript(pane(0)));
        QVERIFY(answersScript(pane(0)));
        QCOMPARE(urlOf(pane(0)), probeAddress.toString());
    }

    // What result pages never need is not there for a page to use.
    void enginePartsPagesNeedNotAreOff_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QVariant>("result");
        // WebAssembly needs the JIT; where scripts run without it, pages see none.
        QTest::newRow("WebAssembly only with the JIT")
            << "typeof WebAssembly"
            << QVariant(EngineSetup::ScriptsWithoutJit() ? "undefined" : "object");
        QTest::newRow("no WebGL")
            << "[document.createElement('canvas').getContext('webgl'), "
               "document.createElement('canvas').getContext('webgl2')].join('|')"
            << QVariant("|");
        QTest::newRow("no PDF viewer")
            << "navigator.pdfViewerEnabled + ' ' + navigator.plugins.length + ' ' + "
               "navigator.mimeTypes.length"
            << QVariant("false 0 0");
    }

    void enginePartsPagesNeedNotAreOff() {
        QFETCH(QString, script);
        QFETCH(QVariant, result);
        if (!urlOf(pane(0)).startsWith(QStringLiteral("https://search.ebay.com/"))) {
            search(QStringLiteral("parts"), Entry::Pasted);
            QTRY_VERIFY_WITH_TIMEOUT(titleOf(pane(0)) == QStringLiteral("eBay results"), 60000);
        }
        QCOMPARE(testsupport::evaluate(pane(0), script).toString(), result.toString());
        // The help says what the engine does, as its own start page found it.
        if (script == QLatin1String("typeof WebAssembly"))
            QCOMPARE(EngineSetup::ScriptsRunWithoutJit(), result.toString() == "undefined");
    }

    void certificateErrorsAreRefused() {
        // A host no page of this run has used: the engine may still hold a connection to one
        // it has, checked under the certificate it had then.
        static constexpr const char* kSecureHost = "secure.amazon.com";
        sites.setTls(kSecureHost, FakeSites::Tls::SelfSigned);
        sites.clear();
        page(3)->load(QUrl(QStringLiteral("https://secure.amazon.com/secure")));
        // The engine's error page, then the program's notice in its place; a certificate waved
        // through fails as soon as a request comes through the tunnel.
        QTRY_VERIFY_WITH_TIMEOUT(
            titleOf(pane(3)) == QLatin1String("secure.amazon.com's certificate is not valid") ||
                !sites.requestsTo(kSecureHost).isEmpty(),
            60000);
        for (const auto& r : sites.requestsTo(kSecureHost))
            QFAIL(qPrintable(QStringLiteral("the certificate was taken: the site was asked for ") +
                             r.target + QStringLiteral(", the pane shows \"") + titleOf(pane(3)) +
                             QLatin1Char('"')));
        QCOMPARE(titleOf(pane(3)), QStringLiteral("secure.amazon.com's certificate is not valid"));
        // The tunnel was asked for, but no request ever came through it.
        QVERIFY(sites.tunnelled(kSecureHost));
        QVERIFY(sites.requestsTo(kSecureHost).isEmpty());
    }

    // A link the user clicked goes where it leads, redirect and all, though the user has
    // switched to another pane before the site answered.
    void clickedLinkGoesOnInAHiddenPane() {
        click("Button3");
        sites.serveOnce(kHosts[1], "<title>links</title><a id=go href=/moved/7>item</a>");
        search(QStringLiteral("moved"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(
            titleOf(pane(1)) == QStringLiteral("links") && !page(1)->isLoading(), 60000);
        sites.clear();
        sites.hold(kHosts[1]);
        const auto asked = [&] {
            const auto got = sites.requestsTo(kHosts[1]);
            return std::any_of(got.begin(), got.end(),
                               [](const auto& r) { return r.target == "/moved/7"; });
        };
        QVERIFY(testsupport::clickElementUntil(pane(1), QStringLiteral("go"), asked));
        click("Button2");
        sites.release(kHosts[1]);
        QTRY_VERIFY2_WITH_TIMEOUT(urlOf(pane(1)).endsWith(QStringLiteral("/item/7")) &&
                                      titleOf(pane(1)) == QStringLiteral("Yahoo item 7"),
                                  qPrintable(titleOf(pane(1)) + QLatin1Char(' ') + urlOf(pane(1))),
                                  20000);
    }

    void downloadsDoNotStart() {
        QWebEngineProfile* profile = page(2)->profile();
        const QDir downloads(profile->downloadPath());
        const QStringList before = downloads.entryList(QDir::Files);
        QPointer<QWebEngineDownloadRequest> seen;
        const QObject listening; // gone, and so disconnected, however the test ends
        connect(profile, &QWebEngineProfile::downloadRequested, &listening,
                [&](QWebEngineDownloadRequest* d) { seen = d; });
        page(2)->load(QUrl(QStringLiteral("http://www.bidway.com/download")));
        QTRY_VERIFY_WITH_TIMEOUT(seen, 60000);
        QTRY_COMPARE(seen->state(), QWebEngineDownloadRequest::DownloadCancelled);
        QCOMPARE(downloads.entryList(QDir::Files), before);
    }

    // A site that answers a search with a file: nothing is saved, and the pane says so, shown
    // or hidden, where the results would have been.
    void fileInsteadOfAPage_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }

    void fileInsteadOfAPage() {
        QFETCH(bool, shown);
        click(shown ? "Button3" : "Button2");
        const QStringList homeBefore = homeFiles();
        sites.serveOnce(kHosts[1], "lamp,12.50\n",
                        "Content-Type: text/csv\r\n"
                        "Content-Disposition: attachment; filename=\"results.csv\"\r\n");
        const QString query = QStringLiteral("attached%1").arg(shown);
        // The notice is the program's own page, loaded in the pane, shown or hidden.
        bool noticeIn = false;
        const QObject listening; // gone, and so disconnected, however the test ends
        connect(page(1), &QWebEnginePage::loadingChanged, &listening,
                [&](const QWebEngineLoadingInfo& info) {
                    noticeIn |= info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                                info.url().scheme() == QLatin1String("data");
                });
        search(query, Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(noticeIn, 60000);
        if (!shown)
            click("Button3");
        QString text;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (text = testsupport::evaluate(pane(1), QStringLiteral("document.body.innerText"))
                        .toString())
                .contains(query),
            qPrintable(text), 20000);
        QCOMPARE(titleOf(pane(1)), QStringLiteral("A file, not a page"));
        for (const QString& said :
             {QStringLiteral("results.csv"), QStringLiteral("does not save files"),
              QString::fromLatin1(kHosts[1]) + QStringLiteral("/search/auc?")})
            QVERIFY2(text.contains(said), qPrintable(text));
        // The notice on screen, drawn in its own colour.
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::colourOnScreen(pane(1), QPoint(10, 10)) ==
                                     QColor(0xf4, 0xf6, 0xf9),
                                 10000);
        if (shown) {
            testsupport::saveScreenshot(window.get(), QStringLiteral("file-not-a-page.png"));
            // The user's own browser can fetch it.
            launchers.clear();
            window->findChild<QAction*>(QStringLiteral("OpenInBrowser1"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(
                launchers.launched().startsWith(QStringLiteral("xdg-open [https://") +
                                                QString::fromLatin1(kHosts[1]) +
                                                QStringLiteral("/search/auc?")),
                20000);
            QVERIFY2(launchers.launched().endsWith(query + QStringLiteral("&auccat=]")),
                     qPrintable(launchers.launched()));
            launchers.clear();
        }
        for (int i : {0, 2, 3})
            QTRY_VERIFY_WITH_TIMEOUT(urlOf(pane(i)).contains(query), 60000);
        QCOMPARE(homeFiles(), homeBefore);
        click("Button2");
    }

    // A message as the shown page loads, that nobody reads: the page goes on at once, the
    // message stays on screen naming its site, and the other sites' pages come in meanwhile.
    void messageAtLoadHoldsNothing() {
        click("Button3");
        sites.serveOnce(kHosts[1], "<title>telling</title><script>alert('Bid now!');"
                                   "document.title='told'</script>");
        const auto message = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<PaneDialog*>(w); d && d->isVisible())
                    return d;
            return static_cast<PaneDialog*>(nullptr);
        };
        search(QStringLiteral("told"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(message(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("told"), 20000);
        for (int i : {0, 2, 3})
            QTRY_COMPARE_WITH_TIMEOUT(
                titleOf(pane(i)), QString::fromLatin1(FakeSites::siteName(kHosts[i]) + " results"),
                20000);
        QVERIFY(message());
        QCOMPARE(message()->windowTitle(), QString::fromLatin1(kHosts[1]));
        // Another site's pane is shown: the message was this one's.
        click("Button2");
        QTRY_VERIFY(!message());
    }

    // A site's question is answered Cancel until the user chooses, from its notice, to answer
    // that site's questions: the next one waits for them, and the page has their answer. Other
    // sites' questions are still answered Cancel.
    void questionWaitsOnceTheUserChooses() {
        click("Button3");
        const QByteArray asking = "<title>asking</title><script>var r=confirm('Bid 12.50 now?');"
                                  "document.title='answered '+r</script>";
        sites.serveOnce(kHosts[1], asking);
        QPointer<PaneDialog> notice;
        const auto choose = onFirstDialog([&](PaneDialog* d) { notice = d; });
        auto watch = std::make_unique<QuestionWatch>([this] { return titleOf(pane(1)); });
        search(QStringLiteral("choose"), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(notice || !watch->heldUp().isEmpty(), 60000);
        QVERIFY2(watch->heldUp().isEmpty(), qPrintable(watch->heldUp()));
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("answered false"), 20000);
        QVERIFY2(watch->heldUp().isEmpty(), qPrintable(watch->heldUp()));
        watch.reset(); // the user chooses to wait: the next question may
        auto* wait = notice->findChild<QPushButton*>(QStringLiteral("askAndWait"));
        QVERIFY(wait);
        QCOMPARE(notice->windowTitle(), QString::fromLatin1(kHosts[1]));
        wait->click();
        QTRY_VERIFY(!notice || !notice->isVisible());

        // The user does again what made the site ask, and says OK.
        sites.serveOnce(kHosts[1], asking);
        bool offered = true;
        QString asker;
        const auto yes = onFirstDialog([&](PaneDialog* d) {
            offered = d->findChild<QPushButton*>(QStringLiteral("askAndWait")) != nullptr;
            asker = d->windowTitle();
            d->accept();
        });
        search(QStringLiteral("chosen"), Entry::Pasted);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("answered true"), 60000);
        QCOMPARE(asker, QString::fromLatin1(kHosts[1]));
        QVERIFY(!offered);

        // Another site's question is answered Cancel as before.
        click("Button4");
        sites.serveOnce(kHosts[2], asking);
        QPointer<PaneDialog> other;
        const auto look = onFirstDialog([&](PaneDialog* d) { other = d; });
        watch = std::make_unique<QuestionWatch>([this] { return titleOf(pane(2)); });
        search(QStringLiteral("other"), Entry::Pasted);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(2)), QStringLiteral("answered false"), 60000);
        QVERIFY2(watch->heldUp().isEmpty(), qPrintable(watch->heldUp()));
        QTRY_VERIFY(other);
        QCOMPARE(other->windowTitle(), QString::fromLatin1(kHosts[2]));
        other->reject();
        click("Button2");
    }

    // While a page of the shown pane waits for an answer, the window still works: the site
    // buttons, Search and the close box all go through, and the question goes with the page.
    // Last: it closes the window.
    void windowWorksWhileAPageAsks_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("another site") << "site";
        QTest::newRow("Search") << "search";
        QTest::newRow("the close box") << "close";
    }

    void windowWorksWhileAPageAsks() {
        QFETCH(QString, then);
        waitOnQuestionsOf(1);
        click("Button3");
        sites.serveOnce(kHosts[1], "<title>asking</title><script>setTimeout(function(){"
                                   "confirm('Bid now?');document.title='answered'},100)</script>");
        QString asker;
        bool done = false;
        const auto user = onFirstDialog([&](PaneDialog* d) {
            done = true;
            asker = d->windowTitle();
            if (then == QLatin1String("site"))
                click("Button2");
            else if (then == QLatin1String("search"))
                search(QStringLiteral("asked%1").arg(then), Entry::Pasted);
            else
                window->close();
        });
        search(QStringLiteral("asks%1").arg(then), Entry::Pasted);
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QCOMPARE(asker, QString::fromLatin1(kHosts[1]));
        const auto asking = [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
                return qobject_cast<PaneDialog*>(w) && w->isVisible();
            });
        };
        QTRY_VERIFY(!asking());
        if (then == QLatin1String("site")) {
            QVERIFY(control<QFrame>("ebaypanel")->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(titleOf(pane(1)), QStringLiteral("answered"), 20000);
        } else if (then == QLatin1String("search")) {
            QTRY_VERIFY_WITH_TIMEOUT(
                allShowResults() && urlOf(pane(1)).contains(QStringLiteral("askedsearch")), 60000);
        } else {
            QVERIFY(!window->isVisible());
        }
    }
};

TOLVANE_TEST_MAIN(FaultsTest)
#include "tst_faults.moc"
