#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

struct TText
{
    const char *context;
    const char *source;
    const char16_t *japanese;
};

// What Qt 6.4's qtbase_ja leaves in English in the dialogs the program opens: the print dialog's options and its
// printer properties, and the type of a folder in the file dialogs.
constexpr TText MissingTexts[] = {
    {"QPrintSettingsOutput", "Pages", u"ページ指定"},
    {"QPrintSettingsOutput",
     "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a hyphen. E.g: "
     "3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
     u"印刷するページを、カンマで区切って指定します。範囲は二つのページ番号をハイフンでつなぎます。"
     u"例: 3,5-7,9 は 3、5、6、7、9 ページを印刷します。"},
    {"QPrintSettingsOutput", "Double Sided Printing", u"両面印刷"},
    {"QPrintSettingsOutput", "Off", u"しない"},
    {"QPrintSettingsOutput", "Long side binding", u"長辺とじ"},
    {"QPrintSettingsOutput", "Short side binding", u"短辺とじ"},
    {"QPrintPropertiesWidget", "Advanced", u"詳細設定"},
    {"QPrintPropertiesDialog", "There are conflicts in some options. Please fix them.",
     u"一部の設定が矛盾しています。設定を直してください。"},
    {"QAbstractFileIconProvider", "Folder", u"フォルダ"},
    {"QAbstractFileIconProvider", "Drive", u"ドライブ"},
};

// VIGIX's own small translation of Qt's texts, consulted before Qt's: only the texts above.
class TQtTextsSupplement : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (!context || !sourceText)
            return QString();
        for (const TText &text : MissingTexts) {
            if (std::strcmp(context, text.context) == 0 && std::strcmp(sourceText, text.source) == 0)
                return QString::fromUtf16(text.japanese);
        }
        return QString();
    }
};

} // namespace

bool InstallJapaneseQtTranslations(QCoreApplication &application)
{
    auto *translator = new QTranslator(&application);
    if (!translator->load(u"qtbase_ja"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    if (!QCoreApplication::installTranslator(translator))
        return false;
    // Installed after Qt's, so asked first; it knows nothing but the texts Qt's leaves out.
    return QCoreApplication::installTranslator(new TQtTextsSupplement(&application));
}

} // namespace vigix
