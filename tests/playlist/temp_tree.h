#pragma once
// A private temporary folder for one test, removed afterwards, with helpers to lay out files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lirevo::testing {

class TempTree {
  public:
    TempTree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lirevo-playlist-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_root = tmpl;
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    std::string root() const { return m_root.string(); }
    std::string path(const std::string& relative) const { return (m_root / relative).string(); }

    // Creates the file (and its folders) with the given bytes; returns its path.
    std::string file(const std::string& relative, const std::string& bytes = {}) const {
        const auto p = m_root / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string folder(const std::string& relative) const {
        const auto p = m_root / relative;
        std::filesystem::create_directories(p);
        return p.string();
    }

  private:
    std::filesystem::path m_root;
};

}  // namespace lirevo::testing
