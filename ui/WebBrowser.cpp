#include "ui/WebBrowser.h"

#include <QPointer>
#include <QStringDecoder>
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
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { OpenLink(link); });
}

CWebBrowser::~CWebBrowser() {
    if (fetcher_) {
        fetcher_->Stop();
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
        fetcher_->Stop();
    }
    address_ = address;
    const unsigned generation = ++generation_;
    resources_.clear();
    wanted_.clear();
    pending_ = 0;
    clear();
    SetState(State::kLoading);
    QPointer<CWebBrowser> self(this);
    fetcher_ =
        WorkerThread::Create<CWebPageFetcher>([self, generation](CWebPageFetcher::Result result) {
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
    if (--pending_ == 0) {
        ShowPage();  // now with what arrived; asks for what a style sheet added
        FetchWanted();
        emit stateChanged();
    }
}

void CWebBrowser::ShowPage() {
    document()->setBaseUrl(Resolve(QUrl()));
    if (pageIsHtml_) {
        setHtml(page_);
    } else {
        setPlainText(page_);
    }
}

void CWebBrowser::ShowAddressOnly() {
    const QString address = QString::fromStdString(address_).toHtmlEscaped();
    setHtml("<p><a href=\"" + address + "\">" + address + "</a></p>");
    SetState(State::kAddressOnly);
}

void CWebBrowser::FetchWanted() {
    for (const QString& address : wanted_) {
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
    if (CSettings::LooksLikeWebAddress(target) || File::Stat(target)) {
        ProcessLauncher::Open(target);
    }
}

void CWebBrowser::SetState(State state) {
    state_ = state;
    emit stateChanged();
}

}  // namespace kivora
