#pragma once

#include <QLabel>

// A one-line label for texts of any length: text() keeps the whole text, the label shows as
// much as fits with "…" at the end, and its tooltip then holds the whole text. It never asks
// the window for more width.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Sets the text and the tooltip that goes with it.
    void setLine(const QString& text);
    // What the label shows at its present width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTip();
};
