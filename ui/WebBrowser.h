// CWebBrowser: shows the wizard's web page. There is no browser engine: the
// page is shown by a QTextBrowser, which runs no scripts. The page and the
// pictures and style sheets it references (resolved against the page's
// address) are fetched by a CWebPageFetcher, never on the GUI thread; the
// page is shown when it arrives and shown again once its pictures and style
// sheets have arrived (style sheets apply as the document's default one). A page that cannot be
// fetched, is larger than the limit or is not text shows its address as a link instead. A link the
// user clicks opens in the desktop's browser.
//
// Threads: the GUI thread.
#pragma once

#include <QTextBrowser>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ui/WebPageFetcher.h"

namespace kivora {

class CWebBrowser : public QTextBrowser {
    Q_OBJECT

  public:
    // At most this many pictures and style sheets are fetched for a page.
    static constexpr int kMaxResources = 32;

    enum class State { kEmpty, kLoading, kShown, kAddressOnly };

    explicit CWebBrowser(QWidget* parent = nullptr);
    ~CWebBrowser() override;

    // Shows the page at `address`; the page shown or loading stays when the
    // address is the same.
    void Navigate(const std::string& address);
    const std::string& Address() const { return address_; }
    State PageState() const { return state_; }
    // Pictures and style sheets still being fetched.
    int Pending() const { return pending_; }

    // Whether `bytes` can be shown as a page (no zero byte: not binary).
    static bool IsText(const std::string& bytes);

  signals:
    void stateChanged();

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    void OnFetched(const CWebPageFetcher::Result& result);
    void ShowPage();
    void Discover();
    void ShowAddressOnly();
    void FetchWanted();
    void OpenLink(const QUrl& link);
    QUrl Resolve(const QUrl& name) const;
    void SetState(State state);

    std::shared_ptr<CWebPageFetcher> fetcher_;
    std::string address_;
    unsigned generation_ = 0;
    State state_ = State::kEmpty;
    QString page_;
    bool pageIsHtml_ = false;
    std::map<QString, std::optional<QByteArray>> resources_;  // by address; nothing: failed
    std::set<QString> wanted_;
    QStringList styleSheets_;  // addresses, in page order
    int pending_ = 0;
};

}  // namespace kivora
