/*
 * Turns mark-up into a QTextDocument and shows that document in a label with clickable links.
 * SetText passes the text to Fill, which replaces the entities and gives the result to a
 * MarkupReader; the reader alternates between plain runs and tags, tags change its current style,
 * and each run is inserted with a character format built from that style at that moment. Painting,
 * wrapping and link lookup then work on the finished document and never on the mark-up. A released
 * left button looks up the link under the pointer and hands its target to OpenLink.
 */
#include "ui/XHTMLStatic.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <map>
#include <vector>

#include "core/Settings.h"
#include "platform/ProcessLauncher.h"
#include "ui/XNamedColors.h"

namespace kivora {
namespace {

constexpr double kSizeStep = 1.2;  // one <BIG> or <SMALL>
const QColor kLinkColour(0, 0, 255);
const double kFontSizes[] = {8, 10, 12, 14, 18, 24, 36};  // FONT SIZE 1..7

struct Tag {
    QString name;  // upper case, without the "/"
    bool closing = false;
    std::map<QString, QString> attributes;  // upper-case names
};

// The end of the tag that starts at `start` ("<"): the ">" outside quotes;
// -1 when the text ends first.
qsizetype TagEnd(const QString& text, qsizetype start) {
    // Null while outside quotes, otherwise the quote character that must close the value. A ">" or
    // "<" inside quotes is skipped, so <A HREF="a>b"> ends at its last character.
    QChar quote;
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            quote = c == quote ? QChar() : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        } else if (c == '<') {
            return -1;  // "<B <I>": the first is no tag
        }
    }
    return -1;
}

// NAME=value pairs; values may be quoted.
std::map<QString, QString> ReadAttributes(const QString& text) {
    std::map<QString, QString> attributes;
    qsizetype i = 0;
    // Leaves i at the next non-blank or at the end, so it may be called anywhere, even past the
    // last character.
    const auto skipBlanks = [&] {
        while (i < text.size() && text[i].isSpace()) {
            ++i;
        }
    };
    // Each pass consumes a name, an "=" or trailing blanks, so the loop always ends. For ` COLOR =
    // "red" SIZE=+1` it stores COLOR as red and SIZE as +1.
    while (i < text.size()) {
        skipBlanks();
        const qsizetype nameStart = i;
        while (i < text.size() && !text[i].isSpace() && text[i] != '=') {
            ++i;
        }
        const QString name = text.mid(nameStart, i - nameStart).toUpper();
        skipBlanks();
        QString value;
        // A name without "=" is kept with an empty value; the blanks skipped above then already
        // led to the next name.
        if (i < text.size() && text[i] == '=') {
            ++i;
            skipBlanks();
            const QChar quote = i < text.size() ? text[i] : QChar();
            const bool quoted = quote == '"' || quote == '\'';
            const qsizetype valueStart = quoted ? i + 1 : i;
            qsizetype end = valueStart;
            while (end < text.size() && (quoted ? text[end] != quote : !text[end].isSpace())) {
                ++end;
            }
            value = text.mid(valueStart, end - valueStart);
            // Steps over the closing quote. If that quote is absent, i lands one past the end and
            // the loop stops.
            i = quoted ? end + 1 : end;
        }
        // A value with no name before its "=" is dropped, and a repeated name keeps its last
        // value.
        if (!name.isEmpty()) {
            attributes[name] = value;
        }
    }
    return attributes;
}

// Splits the text between "<" and ">" without judging it: the name may come out empty or unknown,
// and Known then decides whether the tag acts or is shown as text.
Tag ReadTag(const QString& inside) {
    Tag tag;
    // The name follows "<" or "</" at once: "a < b > c" is text.
    QString body = inside;
    if (body.startsWith('/')) {
        tag.closing = true;
        body = body.mid(1);
    }
    qsizetype nameEnd = 0;
    while (nameEnd < body.size() && !body[nameEnd].isSpace() && body[nameEnd] != '=') {
        ++nameEnd;
    }
    tag.name = body.left(nameEnd).toUpper();
    // Only a slash joined to the name is cut here. In "<BR />" the name ends at the blank and the
    // slash becomes an attribute that nobody looks up.
    if (tag.name.endsWith('/') && tag.name.size() > 1) {
        tag.name.chop(1);  // <BR/>
    }
    tag.attributes = ReadAttributes(body.mid(nameEnd));
    return tag;
}

// "<A HREF=x>" reads as the tag "A" with the attribute HREF.
bool Known(const Tag& tag) {
    static const QStringList pairs{"B",   "I",   "U",    "STRIKE", "BIG", "SMALL",
                                   "SUB", "SUP", "FONT", "CODE",   "A"};
    static const QStringList singles{"BR", "HR"};
    // BR and HR have no end tag, so "</BR>" is not known and appears as text.
    return pairs.contains(tag.name) || (!tag.closing && singles.contains(tag.name));
}

// One FONT tag's changes; empty values leave the outer ones.
struct FontFrame {
    QColor colour;
    QColor background;
    QString face;
    double size = 0;
};

// Gives the point size for a SIZE value. A signed number counts from size 3, not from the size
// around it: "+2" is index 5 and gives 18, "-1" is index 2 and gives 10. Results outside 1 to 7
// take the nearest end, so "9" gives 36. A value that is no number gives `current`.
double FontSize(const QString& value, double current) {
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (!ok) {
        return current;
    }
    const bool relative = value.trimmed().startsWith('+') || value.trimmed().startsWith('-');
    const int index = std::clamp(relative ? 3 + number : number, 1, 7);
    return kFontSizes[index - 1];
}

// Holds the style in force while the text is read once from start to end. The switches are
// independent of each other, so tags may overlap: in "<B><I>x</B>y</I>" the y is italic only. Tags
// left open simply last until the end of the text. The document must outlive the reader, whose
// cursor writes into it.
class MarkupReader {
  public:
    MarkupReader(QTextDocument& document, const QFont& base)
        : cursor_(&document), baseSize_(base.pointSizeF() > 0 ? base.pointSizeF() : 9) {
        document.clear();
        document.setDefaultFont(base);
    }

    void Read(const QString& text) {
        qsizetype i = 0;
        while (i < text.size()) {
            const QChar c = text[i];
            if (c == '<') {
                i = ReadTagAt(text, i);
            } else if (c == '\r' || c == '\n') {
                // CR LF counts as one break, while a lone CR or a lone LF is a break by itself.
                const bool pair = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
                Break();
                i += pair ? 2 : 1;
            } else {
                const qsizetype end = NextSpecial(text, i);
                Insert(text.mid(i, end - i));
                i = end;
            }
        }
    }

  private:
    static qsizetype NextSpecial(const QString& text, qsizetype from) {
        qsizetype i = from;
        while (i < text.size() && text[i] != '<' && text[i] != '\r' && text[i] != '\n') {
            ++i;
        }
        // Returns at least from + 1, so Read moves forward whatever character it starts from.
        return i == from ? from + 1 : i;
    }

    qsizetype ReadTagAt(const QString& text, qsizetype start) {
        const qsizetype end = TagEnd(text, start);
        if (end < 0) {
            // Only the "<" becomes text and reading resumes right after it, so a real tag further
            // on still acts: "<B <I>x" shows "<B " and then an italic x.
            Insert(QStringLiteral("<"));
            return start + 1;
        }
        const Tag tag = ReadTag(text.mid(start + 1, end - start - 1));
        if (Known(tag)) {
            Apply(tag);
        } else {
            Insert(text.mid(start, end - start + 1));
        }
        return end + 1;
    }

    void Apply(const Tag& tag) {
        const bool on = !tag.closing;
        const QString& n = tag.name;
        // B, I, U, STRIKE and CODE are plain switches and do not count nesting: the first end tag
        // turns the style off, however many start tags came before.
        if (n == "B") {
            bold_ = on;
        } else if (n == "I") {
            italic_ = on;
        } else if (n == "U") {
            underline_ = on;
        } else if (n == "STRIKE") {
            strike_ = on;
        } else if (n == "BIG") {
            // BIG and SMALL do count nesting. The floor at zero makes a stray end tag harmless to
            // later ones; at -1 the next <BIG> would have no effect.
            big_ = std::max(0, big_ + (on ? 1 : -1));
        } else if (n == "SMALL") {
            small_ = std::max(0, small_ + (on ? 1 : -1));
        } else if (n == "SUB") {
            // SUB and SUP share one field, so the latest start tag wins and either end tag returns
            // to the normal line.
            vertical_ = on ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal;
        } else if (n == "SUP") {
            vertical_ = on ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal;
        } else if (n == "CODE") {
            code_ = on;
        } else {
            ApplyStructural(tag);
        }
    }

    void ApplyStructural(const Tag& tag) {
        const QString& n = tag.name;
        if (n == "FONT") {
            if (tag.closing) {
                // An extra </FONT> finds the stack empty and is ignored.
                if (!fonts_.empty()) {
                    fonts_.pop_back();
                }
            } else {
                fonts_.push_back(ReadFont(tag));
            }
        } else if (n == "A") {
            // An <A> without HREF leaves href_ empty, which Format treats as no link. A second <A>
            // replaces the first, and one </A> ends both.
            href_ = tag.closing ? QString() : Attribute(tag, "HREF");
        } else if (n == "BR") {
            Break();
        } else if (n == "HR") {
            Rule(tag);
        }
    }

    static QString Attribute(const Tag& tag, const QString& name) {
        auto it = tag.attributes.find(name);
        return it == tag.attributes.end() ? QString() : it->second;
    }

    // Must run before the new frame is pushed, since CurrentFontSize has to see only the enclosing
    // frames.
    FontFrame ReadFont(const Tag& tag) const {
        FontFrame frame;
        // The presence test matters: Parse gives black for an empty text, so without it every FONT
        // tag lacking COLOR would turn its text black instead of keeping the outer colour.
        if (tag.attributes.count("COLOR")) {
            frame.colour = CXNamedColors::Parse(Attribute(tag, "COLOR"));
        }
        if (tag.attributes.count("BGCOLOR")) {
            frame.background = CXNamedColors::Parse(Attribute(tag, "BGCOLOR"));
        }
        frame.face = Attribute(tag, "FACE");
        if (tag.attributes.count("SIZE")) {
            frame.size = FontSize(Attribute(tag, "SIZE"), CurrentFontSize());
        }
        return frame;
    }

    double CurrentFontSize() const {
        double size = baseSize_;
        for (const FontFrame& frame : fonts_) {
            // Frames run from outermost to innermost, so the last one with a size decides; 0 means
            // the tag set none.
            size = frame.size > 0 ? frame.size : size;
        }
        return size;
    }

    // Builds the whole format afresh from the current state, so nothing has to be undone when a
    // tag closes. Order sets priority: inner FONT frames override outer ones, CODE overrides FACE,
    // and a link's colour overrides COLOR.
    QTextCharFormat Format() const {
        QTextCharFormat format;
        format.setFontWeight(bold_ ? QFont::Bold : QFont::Normal);
        format.setFontItalic(italic_);
        format.setFontUnderline(underline_ || !href_.isEmpty());
        format.setFontStrikeOut(strike_);
        format.setVerticalAlignment(vertical_);
        double size = CurrentFontSize();
        // The steps apply on top of the FONT size: at 10 points two <BIG> give 14.4, and a <SMALL>
        // inside them brings it back to 12.
        for (int i = 0; i < big_; ++i) {
            size *= kSizeStep;
        }
        for (int i = 0; i < small_; ++i) {
            size /= kSizeStep;
        }
        // Deeply nested <SMALL> tags stop shrinking the text at 4 points.
        format.setFontPointSize(std::max(size, 4.0));
        for (const FontFrame& frame : fonts_) {
            if (frame.colour.isValid()) {
                format.setForeground(frame.colour);
            }
            if (frame.background.isValid()) {
                format.setBackground(frame.background);
            }
            if (!frame.face.isEmpty()) {
                format.setFontFamilies({frame.face});
            }
        }
        if (code_) {
            format.setFontFamilies({"Courier New", "DejaVu Sans Mono", "monospace"});
            format.setFontStyleHint(QFont::TypeWriter);
        }
        if (!href_.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(href_);
            format.setForeground(kLinkColour);
        }
        return format;
    }

    void Insert(const QString& text) { cursor_.insertText(text, Format()); }
    // A line separator starts a new line within the same block, so no paragraph is opened and the
    // block counts as non-empty for Rule.
    void Break() { cursor_.insertText(QString(QChar::LineSeparator), Format()); }

    // A rule across the label in a block of its own; SIZE is its height in
    // pixels (at least one).
    void Rule(const Tag& tag) {
        // A missing or unreadable SIZE converts to 0 and is raised to 1. The value is split
        // between the two margins: SIZE=5 puts 2.5 above and 2.5 below.
        const int size = std::clamp(Attribute(tag, "SIZE").toInt(), 1, 20);
        QTextBlockFormat rule;
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                         QTextLength(QTextLength::PercentageLength, 100));
        rule.setTopMargin(size / 2.0);
        rule.setBottomMargin(size / 2.0);
        // An empty block is reused, so a rule at the very start, or straight after another rule,
        // gets no blank line above it.
        if (!cursor_.block().text().isEmpty()) {
            cursor_.insertBlock();
        }
        cursor_.setBlockFormat(rule);
        // Following text needs a block with a default format, or it would land in the block that
        // carries the rule.
        cursor_.insertBlock(QTextBlockFormat());
    }

    QTextCursor cursor_;
    double baseSize_;
    bool bold_ = false;
    bool italic_ = false;
    bool underline_ = false;
    bool strike_ = false;
    bool code_ = false;
    int big_ = 0;
    int small_ = 0;
    QTextCharFormat::VerticalAlignment vertical_ = QTextCharFormat::AlignNormal;
    std::vector<FontFrame> fonts_;
    QString href_;
};

// Strips blanks and then one pair of matching quotes. ReadAttributes has already removed the outer
// pair of an attribute, so this handles a pair left inside, as in HREF="'x'". The length test
// keeps a lone quote as it is.
QString Unquoted(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        text = text.mid(1, text.size() - 2);
    }
    return text;
}

}  // namespace

CXHTMLStatic::CXHTMLStatic(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events arrive only while a button is down and the cursor would not
    // change on hovering.
    setMouseTracking(true);
    document_.setDocumentMargin(0);
}

void CXHTMLStatic::SetText(const QString& markup) {
    markup_ = markup;
    // The widget's font at this call becomes the base that tags modify.
    Fill(document_, markup_, font());
    document_.setDocumentMargin(0);
    document_.setTextWidth(width());
    update();
}

QString CXHTMLStatic::ReplaceEntities(QString text) {
    static const std::pair<const char*, QChar> kEntities[] = {
        {"&amp;", QChar('&')},      {"&bull;", QChar(0x2022)}, {"&copy;", QChar(0x00A9)},
        {"&euro;", QChar(0x20AC)},  {"&gt;", QChar('>')},      {"&iquest;", QChar(0x00BF)},
        {"&lt;", QChar('<')},       {"&nbsp;", QChar(0x00A0)}, {"&para;", QChar(0x00B6)},
        {"&pound;", QChar(0x00A3)}, {"&quot;", QChar('"')},    {"&reg;", QChar(0x00AE)},
        {"&trade;", QChar(0x2122)},
    };
    // Each entity is replaced throughout the text before the next one is tried, with exact letter
    // case. Because this precedes tag reading, "&lt;B&gt;" becomes a working <B>.
    for (const auto& [entity, character] : kEntities) {
        text.replace(QLatin1String(entity), QString(character));
    }
    return text;
}

void CXHTMLStatic::Fill(QTextDocument& document, const QString& markup, const QFont& base) {
    // The reader lives for one call, so an unclosed tag in one text cannot affect the next.
    MarkupReader reader(document, base);
    reader.Read(ReplaceEntities(markup));
}

bool CXHTMLStatic::OpenLink(const QString& target) {
    const QString location = Unquoted(target);
    // Tested after unquoting, so 'app:x' in quotes is recognised too.
    if (location.isEmpty() || location.startsWith("APP:", Qt::CaseInsensitive)) {
        return false;  // no application commands are registered
    }
    const std::string text = location.toStdString();
    if (CSettings::LooksLikeWebAddress(text)) {
        return ProcessLauncher::Open(text).started;
    }
    return ProcessLauncher::Start(text, {}, false).started;
}

void CXHTMLStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    QAbstractTextDocumentLayout::PaintContext context;
    // Text without a colour of its own is drawn black, whatever the desktop theme's text colour
    // is.
    context.palette.setColor(QPalette::Text, Qt::black);
    context.clip = QRectF(rect());
    document_.documentLayout()->draw(&painter, context);
}

void CXHTMLStatic::resizeEvent(QResizeEvent* event) {
    // Rewraps the existing document to the new width; the mark-up is not read again.
    document_.setTextWidth(width());
    QWidget::resizeEvent(event);
}

QString CXHTMLStatic::LinkAt(const QPointF& position) const {
    // Widget coordinates serve directly as document coordinates because paintEvent draws the
    // document at the origin, without an offset. A scrolled or shifted drawing would need the same
    // shift here.
    return document_.documentLayout()->anchorAt(position);
}

void CXHTMLStatic::mouseMoveEvent(QMouseEvent* event) {
    setCursor(LinkAt(event->position()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void CXHTMLStatic::mouseReleaseEvent(QMouseEvent* event) {
    // Only the release point counts; where the button was pressed is not compared.
    const QString link = LinkAt(event->position());
    if (event->button() == Qt::LeftButton && !link.isEmpty()) {
        OpenLink(link);
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace kivora
