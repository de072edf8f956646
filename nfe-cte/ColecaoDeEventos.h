#pragma once

// The owning list of the events of one request, the same for NF-e and CT-e: items stay where they
// are while the list grows, so a caller may keep a reference to one it added.

#include <memory>
#include <vector>

template <class Item>
class TColecaoDeEventos {
public:
    Item& New() {
        m_itens.push_back(std::make_unique<Item>());
        return *m_itens.back();
    }
    Item& Add() { return New(); }
    Item& Items(int i) { return *m_itens.at(static_cast<size_t>(i)); }
    const Item& Items(int i) const { return *m_itens.at(static_cast<size_t>(i)); }
    void Clear() { m_itens.clear(); }
    int Count() const { return static_cast<int>(m_itens.size()); }

private:
    std::vector<std::unique_ptr<Item>> m_itens;
};
