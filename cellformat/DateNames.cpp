#include "cellformat/DateNames.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace quenlo {

namespace {

// Primary language ids (the low ten bits of a locale id) and the languages they stand for.
constexpr std::pair<std::uint32_t, QLocale::Language> Languages[] = {
    {0x01, QLocale::Arabic},          {0x02, QLocale::Bulgarian},
    {0x03, QLocale::Catalan},         {0x04, QLocale::Chinese},
    {0x05, QLocale::Czech},           {0x06, QLocale::Danish},
    {0x07, QLocale::German},          {0x08, QLocale::Greek},
    {0x0A, QLocale::Spanish},         {0x0B, QLocale::Finnish},
    {0x0C, QLocale::French},          {0x0D, QLocale::Hebrew},
    {0x0E, QLocale::Hungarian},       {0x0F, QLocale::Icelandic},
    {0x10, QLocale::Italian},         {0x11, QLocale::Japanese},
    {0x12, QLocale::Korean},          {0x13, QLocale::Dutch},
    {0x14, QLocale::NorwegianBokmal}, {0x15, QLocale::Polish},
    {0x16, QLocale::Portuguese},      {0x18, QLocale::Romanian},
    {0x19, QLocale::Russian},         {0x1A, QLocale::Croatian},
    {0x1B, QLocale::Slovak},          {0x1C, QLocale::Albanian},
    {0x1D, QLocale::Swedish},         {0x1E, QLocale::Thai},
    {0x1F, QLocale::Turkish},         {0x21, QLocale::Indonesian},
    {0x22, QLocale::Ukrainian},       {0x23, QLocale::Belarusian},
    {0x24, QLocale::Slovenian},       {0x25, QLocale::Estonian},
    {0x26, QLocale::Latvian},         {0x27, QLocale::Lithuanian},
    {0x29, QLocale::Persian},         {0x2A, QLocale::Vietnamese},
    {0x2D, QLocale::Basque},          {0x2F, QLocale::Macedonian},
    {0x36, QLocale::Afrikaans},       {0x39, QLocale::Hindi},
    {0x3E, QLocale::Malay},
};

// Languages whose dates put a full month name after the day in the genitive ("15 марта"), as
// spreadsheets show them. Others keep the name as it stands alone, also where Qt's form for dates adds
// a preposition or a case ending that spreadsheets leave out (Catalan "de març", Basque "martxoak").
constexpr QLocale::Language InflectedInDates[] = {
    QLocale::Belarusian, QLocale::Croatian, QLocale::Czech,   QLocale::Finnish, QLocale::Greek,
    QLocale::Lithuanian, QLocale::Polish,   QLocale::Russian, QLocale::Slovak,  QLocale::Ukrainian,
};

std::unique_ptr<DateNames> NamesOf(QLocale::Language language) {
    const QLocale locale(language);
    const bool inflected =
        std::find(std::begin(InflectedInDates), std::end(InflectedInDates), language) != std::end(InflectedInDates);
    auto names = std::make_unique<DateNames>();
    for (int m = 1; m <= 12; ++m) {
        names->months[m - 1] = locale.standaloneMonthName(m, QLocale::LongFormat).toStdString();
        names->monthsOfDay[m - 1] =
            inflected ? locale.monthName(m, QLocale::LongFormat).toStdString() : names->months[m - 1];
        names->shortMonths[m - 1] = locale.standaloneMonthName(m, QLocale::ShortFormat).toStdString();
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts from Monday = 1 to Sunday = 7
        names->days[d] = locale.dayName(qtDay, QLocale::LongFormat).toStdString();
        names->shortDays[d] = locale.dayName(qtDay, QLocale::ShortFormat).toStdString();
    }
    return names;
}

} // namespace

const DateNames* DateNamesForLocaleId(std::uint32_t localeId) {
    const std::uint32_t language = localeId & 0xFFFF;
    // Below 0x400 no sublanguage is given: Excel's currency ids ([$€-2]) live there, not languages.
    // F800 and F400 are the system's long date and time, which other code replaces.
    if (language < 0x400 || language == 0xF800 || language == 0xF400) {
        return nullptr;
    }
    const std::uint32_t primary = language & 0x3FF;
    for (const auto& [id, qtLanguage] : Languages) {
        if (id == primary) {
            static std::mutex mutex;
            static std::map<std::uint32_t, std::unique_ptr<DateNames>> cache;
            const std::lock_guard lock(mutex);
            auto& names = cache[primary];
            if (!names) {
                names = NamesOf(qtLanguage);
            }
            return names.get();
        }
    }
    return nullptr;
}

} // namespace quenlo
