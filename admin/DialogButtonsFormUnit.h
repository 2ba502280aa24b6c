#pragma once

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The OK and Cancel buttons every settings and password dialog ends with, and its password fields.

// "确定" with the style's OK icon; the dialog's default button.
QPushButton* NewOKButton(QWidget* dialog);
// "取消" with the style's Cancel icon.
QPushButton* NewCancelButton(QWidget* dialog);
// Ends a dialog's layout: a stretch, then ok and cancel at the right of the bottom row.
void AddOKCancelRow(QVBoxLayout& layout, QPushButton* ok, QPushButton* cancel);
// Makes edit a password field that shows "*" for every character (the style's own mark otherwise).
void MakePasswordField(QLineEdit* edit);
