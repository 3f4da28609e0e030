#pragma once

#include "HelpBrowser.h"

#include <QStringList>
#include <QWidget>

class QTextBrowser;

// The program's help viewer: a window of its own that shows a help book written in HTML.
// Reached only through the application object's help requests.
class HelpViewer : public QWidget {
    Q_OBJECT

public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Where a bare help file name is looked for, in order: beside the program, then the
    // installed data folder.
    static QStringList SearchFolders();

    // Opens helpFile at its contents page, its first page. A file that cannot be found or read
    // is reported here, in the viewer.
    void ShowContents(const QString& helpFile);

    QTextBrowser* browser() const { return browser_; }
    // What the book's pages may ask of this run (see HelpBrowser).
    void SetFacts(HelpBrowser::Facts facts) { browser_->SetFacts(std::move(facts)); }

private:
    void ShowProblem(const QString& helpFile, const QString& what);

    HelpBrowser* browser_;
};
