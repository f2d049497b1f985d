// The choice of language at start-up (LANGUAGE "user"), in fixed English:
// the language picture, the prompt, a collated list of "English (original)"
// and the names of the usable language files of a folder, and "Remember my
// preference". OK sets LANGUAGE for this run to the chosen file's base name,
// or "default" for English, and with the box ticked writes it to the
// settings file in use too. Esc and the close button change nothing.
//
// Threads: the GUI thread, at start-up before the language is loaded.
#pragma once

#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

#include "lang/Language.h"

class QCheckBox;
class QComboBox;

namespace kivora {

class CSelectLanguageDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kCaption = "Updater - Select language";
    static constexpr const char* kPrompt = "Select the language to use during the update:";
    static constexpr const char* kOriginal = "English (original)";
    static constexpr const char* kRemember = "Remember my preference";
    static constexpr const char* kDefaultValue = "default";

    // Lists the language files of `folder` (the updater's "lng/").
    explicit CSelectLanguageDlg(const std::string& folder, QWidget* parent = nullptr);

    // The LANGUAGE value of the chosen entry.
    std::string ChosenValue() const;
    // In the order of the user's language (English's where the locale is C).
    static void SortByCollation(QStringList& names);

  protected:
    void accept() override;

  private:
    std::vector<LanguageFileEntry> entries_;
    QComboBox* list_;
    QCheckBox* remember_;
};

}  // namespace kivora
