#pragma once

#include <memory>
#include <vector>

namespace nfse {

// An owning list in insertion order: New appends an empty item and returns it; Clear and the
// list's end free the items.
template <typename Item>
class TFiscalObjectList {
public:
    Item& New() {
        m_itens.push_back(std::make_unique<Item>());
        return *m_itens.back();
    }
    int Count() const { return static_cast<int>(m_itens.size()); }
    // Out of range: std::out_of_range.
    Item& Items(int i) { return *m_itens.at(static_cast<size_t>(i)); }
    const Item& Items(int i) const { return *m_itens.at(static_cast<size_t>(i)); }
    Item& operator[](int i) { return Items(i); }
    const Item& operator[](int i) const { return Items(i); }
    void Clear() {
        while (!m_itens.empty())
            m_itens.pop_back();
    }

private:
    std::vector<std::unique_ptr<Item>> m_itens;
};

} // namespace nfse
