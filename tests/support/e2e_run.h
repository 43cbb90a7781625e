// Runs nandhost as a separate process for the end-to-end tests.
#pragma once
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with the arguments (no shell), in directory cwd when given.
Outcome Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "");

// A fresh empty directory under the system's temporary directory, removed
// with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};

}  // namespace e2e
