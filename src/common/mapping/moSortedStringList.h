#pragma once
// A list of texts kept in ordinal, case-sensitive order (UTF-16 code unit by code unit, so "Z"
// sorts before "a"), each text carrying an object. Adding a text that is already present is
// ignored. Lookup is a binary search.
#include <QString>
#include <algorithm>
#include <utility>
#include <vector>

template <typename TObject>
class TmoSortedStringList {
public:
    // Adds the text with its object; returns false (and changes nothing) when the text is present.
    bool Add(const QString& AText, TObject AObject) {
        const auto it = lowerBound(AText);
        if (it != FItems.end() && it->first == AText)
            return false;
        FItems.emplace(it, AText, std::move(AObject));
        return true;
    }

    // The index of the text (exact match, case included), or -1.
    int IndexOf(const QString& AText) const {
        const auto it = lowerBound(AText);
        if (it == FItems.end() || it->first != AText)
            return -1;
        return static_cast<int>(it - FItems.begin());
    }

    int Count() const { return static_cast<int>(FItems.size()); }
    const QString& Strings(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).first; }
    const TObject& Objects(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).second; }
    void Clear() { FItems.clear(); }

private:
    using Items = std::vector<std::pair<QString, TObject>>;

    typename Items::const_iterator lowerBound(const QString& AText) const {
        return std::lower_bound(FItems.begin(), FItems.end(), AText,
                                [](const auto& item, const QString& text) {
                                    return QString::compare(item.first, text, Qt::CaseSensitive) < 0;
                                });
    }

    Items FItems;
};
