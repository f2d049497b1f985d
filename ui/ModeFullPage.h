// The base of the full-mode wizard's pages. The sheet shows a page when the
// engine starts its task and calls Activate(), which fills it afresh and may
// be called again for the same task (a window made during a running task
// hears of it twice). The page reports the user's Next and Finish to the
// sheet (PageDone) and never changes the page itself.
//
// Threads: the GUI thread.
#pragma once

#include <QWizardPage>

#include <initializer_list>
#include <string>

#include "lang/TextFormat.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class CModeFullSheet;

class CModeFullPage : public QWizardPage {
    Q_OBJECT

  public:
    // `id` is the task number the page serves (8 for the finish page).
    CModeFullPage(CModeFullSheet& sheet, int id);

    int Id() const { return id_; }

    virtual void Activate() {}
    virtual void OnFileProgress(int /*percent*/, const std::string& /*item*/) {}
    virtual void OnTotalProgress(int /*percent*/) {}
    virtual void OnByteProgress(int64_t /*done*/, int64_t /*total*/) {}
    // The user pressed Next or Finish on this page.
    virtual void OnNext();
    virtual void OnFinish();

    // The language text `id` filled with `values`.
    static QString Text(TextId id, std::initializer_list<TextArg> values = {});
    // The application name of the settings.
    static const std::string& App();

  protected:
    CModeFullSheet& Sheet() { return sheet_; }
    QVBoxLayout* Layout() { return layout_; }
    // A wrapped label that shows its text as written (never as mark-up).
    QLabel* AddLabel(const QString& objectName);
    // A label in the bold heading font of the welcome and finish pages.
    QLabel* AddHeading(const QString& objectName);

  private:
    CModeFullSheet& sheet_;
    int id_;
    QVBoxLayout* layout_;
};

}  // namespace kivora
