// CXHTMLStatic: the notifier's description, a label that understands a small
// mark-up. Its text is read by our own tokenizer into a QTextDocument (never
// through Qt's HTML importer, so that only these tags act):
//   <B> <I> <U> <STRIKE>, <BIG> <SMALL>, <SUB> <SUP>, <CODE>, their end tags;
//   <FONT COLOR= BGCOLOR= FACE= SIZE=> ... </FONT>; <HR SIZE=>; <BR>;
//   <A HREF=target> ... </A>.
// Tags are read in any letter case; any other or unterminated tag, such as
// <img src=...> or <script>, is shown as text. Before the tags are read the
// entities &amp; &bull; &copy; &euro; &gt; &iquest; &lt; &nbsp; &para;
// &pound; &quot; &reg; &trade; are replaced in that order, so "&amp;lt;"
// shows "<". CR LF (and a lone LF) starts a new line. Colours as
// CXNamedColors reads them. The background is not painted: what lies beneath
// shows through.
//
// A click on a link: a target starting with "APP:" names an application
// command, and the label has none, so nothing happens; any other target is
// opened through ProcessLauncher (web addresses and documents with
// xdg-open), without waiting.
//
// Threads: the GUI thread.
#pragma once

#include <QTextDocument>
#include <QWidget>

namespace kivora {

class CXHTMLStatic : public QWidget {
    Q_OBJECT

  public:
    explicit CXHTMLStatic(QWidget* parent = nullptr);

    // The text with mark-up; the label redraws.
    void SetText(const QString& markup);
    const QString& Text() const { return markup_; }
    const QTextDocument& Document() const { return document_; }

    static QString ReplaceEntities(QString text);
    // Fills `document` from `markup` (entities replaced first) over `base`.
    static void Fill(QTextDocument& document, const QString& markup, const QFont& base);
    // What a click on a link with `target` does; false when nothing is opened.
    static bool OpenLink(const QString& target);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString LinkAt(const QPointF& position) const;

    QString markup_;
    QTextDocument document_;
};

}  // namespace kivora
