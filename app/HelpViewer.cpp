/*
 * Shows a local HTML help book in its own window, with a toolbar for going home and back.
 * ShowContents turns a file name into a path, loads it into browser_ and brings the window
 * forward; a file it cannot show goes to ShowProblem, which puts an explanation in the same
 * browser_. The browser's signals keep the Back button and the window title in step with the page.
 */
#include "HelpViewer.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , browser_(new HelpBrowser(this)) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Tolvane Help"));
    // An open help window does not count when Qt decides whether the last window has closed, so it
    // cannot keep the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(600, 480);

    auto* tools = new QToolBar(this);
    QAction* contents = tools->addAction(QStringLiteral("&Contents"));
    QAction* back = tools->addAction(QStringLiteral("&Back"));
    back->setShortcut(QKeySequence::Back);
    back->setEnabled(false);
    connect(contents, &QAction::triggered, browser_, &QTextBrowser::home);
    connect(back, &QAction::triggered, browser_, &QTextBrowser::backward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Tolvane Help") : title);
    });
    // Links to the world outside the book go to the user's browser.
    browser_->setOpenExternalLinks(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(browser_);
}

QStringList HelpViewer::SearchFolders() {
    return {QCoreApplication::applicationDirPath(), QStringLiteral(TOLVANE_DATADIR)};
}

void HelpViewer::ShowContents(const QString& helpFile) {
    QString path;
    if (QFileInfo(helpFile).isAbsolute()) {
        path = helpFile;
    } else {
        // The first folder holding the file wins; if none does, path stays empty and the check
        // below reports it.
        for (const QString& folder : SearchFolders()) {
            const QString candidate = QDir(folder).filePath(helpFile);
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        ShowProblem(helpFile, QStringLiteral("could not be found"));
    } else if (!QFileInfo(path).isReadable() || QFileInfo(path).isDir()) {
        // A directory exists and may be readable, so it needs a test of its own.
        ShowProblem(helpFile, QStringLiteral("could not be read"));
    } else {
        browser_->clearHistory();
        browser_->setSource(QUrl::fromLocalFile(path));
        // A page the browser could not make anything of leaves it empty.
        if (browser_->toPlainText().trimmed().isEmpty())
            ShowProblem(helpFile, QStringLiteral("could not be read"));
    }
    show();
    raise();
    activateWindow();
}

// helpFile and the folders are escaped, but what goes in as HTML. One arg call fills in all three
// values, so a "%2" within a file name is left alone.
void HelpViewer::ShowProblem(const QString& helpFile, const QString& what) {
    QStringList folders;
    for (const QString& folder : SearchFolders())
        folders << QStringLiteral("<li>%1</li>").arg(folder.toHtmlEscaped());
    browser_->clearHistory();
    browser_->setHtml(QStringLiteral("<h3>Help is not available</h3>"
                                     "<p>The help file <b>%1</b> %2.</p>"
                                     "<p>It was looked for in:</p><ul>%3</ul>")
                          .arg(helpFile.toHtmlEscaped(), what, folders.join(QString())));
    // setHtml does not emit sourceChanged, so without this the title of an earlier page would
    // stay.
    setWindowTitle(QStringLiteral("Tolvane Help"));
}
