#pragma once

class QWidget;

// The form is drawn at fixed positions for the standard text size. With larger desktop
// text it grows as a whole, so no text is cut and the controls keep their arrangement.

// How much the form below `root` must grow so the text of every label, button, check box,
// group title and line edit fits: 1 when it fits as drawn. Only the group boxes and what
// they hold are measured; the status line's width is left out (its texts vary in length).
double formTextScale(const QWidget* root);

// Multiplies the position and size of the group boxes below `root`, what they hold, and
// the other widgets placed directly on `root`, by `factor`.
void scaleForm(QWidget* root, double factor);
