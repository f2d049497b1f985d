/*
 * Takes a page through fetching, showing and showing again. Navigate resets the state of the page
 * and starts a new fetcher, whose results reach OnFetched on the GUI thread: the first is the
 * page, the later ones its resources. Discover and loadResource put addresses not yet known into
 * wanted_, FetchWanted turns these into fetches, and pending_ counts them down to the next
 * ShowPage. resources_ keeps each address once it is asked for, so none is fetched twice for a
 * page and the rounds come to an end.
 */
#include "ui/WebBrowser.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

#include <chrono>

#include "core/Settings.h"
#include "core/UiHost.h"
#include "platform/File.h"
#include "platform/ProcessLauncher.h"

namespace kivora {
namespace {

constexpr auto kEndWait = std::chrono::seconds(10);

}  // namespace

CWebBrowser::CWebBrowser(QWidget* parent) : QTextBrowser(parent) {
    // With both off, a click only emits anchorClicked and the browser does not load the target
    // itself.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { OpenLink(link); });
}

CWebBrowser::~CWebBrowser() {
    if (fetcher_) {
        fetcher_->Stop();
        // The wait is bounded; a result handed over later finds self null and is dropped.
        fetcher_->Wait(kEndWait);
    }
}

bool CWebBrowser::IsText(const std::string& bytes) {
    return bytes.find('\0') == std::string::npos;
}

void CWebBrowser::Navigate(const std::string& address) {
    if (address == address_ && state_ != State::kEmpty) {
        return;
    }
    if (fetcher_) {
        // The old fetcher is not waited for; what it still delivers carries an older generation
        // and is passed over below.
        fetcher_->Stop();
    }
    address_ = address;
    const unsigned generation = ++generation_;
    resources_.clear();
    wanted_.clear();
    styleSheets_.clear();
    pending_ = 0;
    clear();
    SetState(State::kLoading);
    QPointer<CWebBrowser> self(this);
    fetcher_ =
        WorkerThread::Create<CWebPageFetcher>([self, generation](CWebPageFetcher::Result result) {
            // The delivery runs on the fetcher's thread, so self is only passed along there and is
            // tested on the GUI thread, where the widget lives.
            UiHost::Instance().PostToUiThread([self, generation, result = std::move(result)] {
                if (self && self->generation_ == generation) {
                    self->OnFetched(result);
                }
            });
        });
    fetcher_->Start();
    fetcher_->Fetch(address);
}

void CWebBrowser::OnFetched(const CWebPageFetcher::Result& result) {
    if (state_ == State::kLoading) {
        if (!result.bytes || !IsText(*result.bytes)) {
            ShowAddressOnly();
            return;
        }
        const QByteArray bytes = QByteArray::fromStdString(*result.bytes);
        // Honours the encoding the page declares; UTF-8 is the fallback when there is no decoder
        // for it.
        QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
        page_ = decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
        pageIsHtml_ = Qt::mightBeRichText(page_);
        ShowPage();
        SetState(State::kShown);
        FetchWanted();
        return;
    }
    const QString address = QString::fromStdString(result.address);
    resources_[address] =
        result.bytes ? std::optional(QByteArray::fromStdString(*result.bytes)) : std::nullopt;
    // A failed resource is counted down as well, so it cannot hold back the redraw. With three
    // pending, only the third result shows the page again.
    if (--pending_ == 0) {
        ShowPage();  // now with what arrived; asks for what a style sheet added
        FetchWanted();
        emit stateChanged();
    }
}

void CWebBrowser::ShowPage() {
    document()->setBaseUrl(Resolve(QUrl()));
    if (!pageIsHtml_) {
        setPlainText(page_);
        return;
    }
    // The document takes style sheets as its default one, in page order.
    QString css;
    // The list is empty on the first pass, as Discover has not run yet; a sheet that failed is
    // skipped.
    for (const QString& address : styleSheets_) {
        auto sheet = resources_.find(address);
        if (sheet != resources_.end() && sheet->second) {
            css += QString::fromUtf8(*sheet->second) + "\n";
        }
    }
    // Must come before setHtml, because the default sheet takes effect only while the HTML is
    // parsed.
    document()->setDefaultStyleSheet(css);
    setHtml(page_);
    Discover();
}

// The document loads pictures only when it lays them out, and style sheets
// through links not at all: both are looked for here.
void CWebBrowser::Discover() {
    static const QRegularExpression link("<link\\b[^>]*>",
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression styleSheet("\\brel\\s*=\\s*[\"']?stylesheet",
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href("\\bhref\\s*=\\s*[\"']?([^\"'\\s>]+)",
                                         QRegularExpression::CaseInsensitiveOption);
    const auto want = [this](const QString& name) {
        const QString address = Resolve(QUrl(name)).toString();
        if (resources_.count(address) == 0) {
            wanted_.insert(address);
        }
        return address;
    };
    for (auto tags = link.globalMatch(page_); tags.hasNext();) {
        const QString tag = tags.next().captured(0);
        const QRegularExpressionMatch target = href.match(tag);
        if (styleSheet.match(tag).hasMatch() && target.hasMatch()) {
            const QString address = want(target.captured(1));
            // Discover runs again each time the HTML page is shown; this check keeps a sheet from
            // being applied twice.
            if (!styleSheets_.contains(address)) {
                styleSheets_.append(address);
            }
        }
    }
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto part = block.begin(); !part.atEnd(); ++part) {
            const QTextCharFormat format = part.fragment().charFormat();
            if (format.isImageFormat()) {
                want(format.toImageFormat().name());
            }
        }
    }
}

void CWebBrowser::ShowAddressOnly() {
    // Escaped because the address goes into both an attribute and the visible text.
    const QString address = QString::fromStdString(address_).toHtmlEscaped();
    setHtml("<p><a href=\"" + address + "\">" + address + "</a></p>");
    SetState(State::kAddressOnly);
}

void CWebBrowser::FetchWanted() {
    for (const QString& address : wanted_) {
        // Failed and unfinished entries count as well. If 40 addresses are wanted while the map is
        // empty, the first 32 in sorted order are fetched and 8 are dropped.
        if (static_cast<int>(resources_.size()) >= kMaxResources) {
            break;
        }
        if (resources_.count(address) == 0) {
            resources_[address] = std::nullopt;  // until it arrives
            ++pending_;
            fetcher_->Fetch(address.toStdString());
        }
    }
    wanted_.clear();
}

QVariant CWebBrowser::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource) {
        return {};
    }
    const QString address = Resolve(name).toString();
    auto known = resources_.find(address);
    // An unknown name is only noted, so that layout does not wait for the network; the next
    // FetchWanted asks for it.
    if (known == resources_.end()) {
        wanted_.insert(address);
        return {};
    }
    return known->second ? QVariant(*known->second) : QVariant();
}

QUrl CWebBrowser::Resolve(const QUrl& name) const {
    return QUrl(QString::fromStdString(address_)).resolved(name);
}

void CWebBrowser::OpenLink(const QUrl& link) {
    const std::string target = Resolve(link).toString().toStdString();
    // A target that is neither a web address nor a path File::Stat finds is ignored without a
    // message.
    if (CSettings::LooksLikeWebAddress(target) || File::Stat(target)) {
        ProcessLauncher::Open(target);
    }
}

void CWebBrowser::SetState(State state) {
    state_ = state;
    emit stateChanged();
}

}  // namespace kivora
