/*
 * Offers the language files of a folder by name and turns the chosen name back into a settings
 * value. The constructor reads the files once into entries_ and fills the box with their names,
 * sorted together with the English entry. ChosenValue looks the shown name up in entries_, and
 * accept() applies that value to the run and, if asked, to the settings file.
 */
#include "ui/SelectLanguageDlg.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

#include "core/Settings.h"
#include "ui/Artwork.h"
#include "ui/SettingsIcon.h"

namespace kivora {
namespace {

constexpr int kMargin = 13;
constexpr int kListWidth = 260;

}  // namespace

void CSelectLanguageDlg::SortByCollation(QStringList& names) {
    // The C locale collates by code point, which puts every name in another
    // script (and every accented first letter) after the Latin ones; the
    // common collation of English stands in for it.
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English);
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The collator itself is the comparison; names that differ only in case count as equal, and
    // std::sort promises no order between them.
    std::sort(names.begin(), names.end(), collator);
}

CSelectLanguageDlg::CSelectLanguageDlg(const std::string& folder, QWidget* parent)
    : QDialog(parent),
      entries_(CLanguage::Instance().ListLanguageFiles(folder)),
      list_(new QComboBox),
      remember_(new QCheckBox(kRemember)) {
    setWindowTitle(kCaption);
    setWindowIcon(CSettingsIcon::Icon());

    auto* picture = new QLabel;
    picture->setObjectName("picture");
    picture->setPixmap(Artwork::Bitmap(Artwork::kSelectLanguageBitmap));
    auto* prompt = new QLabel(kPrompt);
    prompt->setObjectName("prompt");

    QStringList names{kOriginal};
    for (const LanguageFileEntry& entry : entries_) {
        names << QString::fromStdString(entry.languageName);
    }
    SortByCollation(names);
    list_->setObjectName("languages");
    list_->addItems(names);
    // Selected by text, as sorting may have put the English entry anywhere in the list.
    list_->setCurrentText(kOriginal);
    list_->setMinimumWidth(kListWidth);
    remember_->setObjectName("remember");

    auto* ok = new QPushButton("OK");
    ok->setObjectName("ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    grid->setHorizontalSpacing(kMargin);
    grid->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(prompt, 0, 1);
    grid->addWidget(list_, 1, 1);
    grid->addWidget(remember_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // Ties the dialog to its layout's size hint, so it fits the texts and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

std::string CSelectLanguageDlg::ChosenValue() const {
    const std::string chosen = list_->currentText().toStdString();
    // Compares names, not indexes: the box is sorted and has one entry more than entries_. A name
    // that no file carries, as kOriginal normally is, ends at kDefaultValue.
    for (const LanguageFileEntry& entry : entries_) {
        if (entry.languageName == chosen) {
            return entry.fileName;
        }
    }
    return kDefaultValue;
}

// The run's language is set first, so a failed write costs only the remembered preference; it is
// reported and the dialog still closes.
void CSelectLanguageDlg::accept() {
    const std::string value = ChosenValue();
    CSettings::Instance().SetLanguage(value);
    if (remember_->isChecked() && !CSettings::WriteLanguage(value)) {
        std::fprintf(stderr, "The language could not be written to the settings file.\n");
    }
    QDialog::accept();
}

}  // namespace kivora
