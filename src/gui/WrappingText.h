#pragma once

#include <QTextEdit>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace korvanta::gui {

// A name, path or subject shown in a detail pane. It wraps inside the pane's width, breaking a
// long token such as a path or an 80-character name anywhere rather than widening the pane, and
// it shows controls, bidirectional overrides and invisible characters as visible escapes
// (utf8::toTerminalText), so what a person reads is what the text holds. Copying, by keyboard,
// menu or drag, gives the exact text of the selected characters, not their escapes.
class WrappingText : public QTextEdit {
    Q_OBJECT
public:
    enum class Interaction { selectable, none };

    explicit WrappingText(QWidget* parent = nullptr, Interaction interaction = Interaction::none);

    // The text to show: bytes from a file name or a record (ill-formed UTF-8 becomes U+FFFD).
    void setSource(std::string_view bytes);
    void clearSource() { setSource({}); }
    // Text shown and copied exactly as it is, without escapes (a revealed value).
    void setExactText(const QString& text);
    // What is shown: the escaped text.
    QString text() const { return toPlainText(); }
    // The exact text, for copying.
    QString exactText() const;
    // The text drawn in the palette's secondary colour instead of the text colour.
    void useSecondaryColour();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // One code point of the source and where its shown form starts in the shown text.
    struct Piece {
        int shownStart = 0;
        std::size_t byteStart = 0;
    };

    void applyColour();

    bool escaped_ = true;
    std::string source_;
    std::vector<Piece> pieces_;
    QPalette::ColorRole colourRole_ = QPalette::WindowText;
};

} // namespace korvanta::gui
