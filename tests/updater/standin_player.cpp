// A stand-in for the player in the updater's tests: a real program for this machine, which the
// updater installs like the player. The tests make "old" and "new" programs from this one build
// by appending a line "#which=<name>"; the program reads its own file to tell which it is.
//   standin_player --which   prints the name after the last "#which=" and ends
//   standin_player           leaves a file "started" beside itself and ends
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(self)),
                            std::istreambuf_iterator<char>());
    if (argc > 1 && std::string(argv[1]) == "--which") {
        const std::string marker = "\n#which=";
        const std::size_t at = bytes.rfind(marker);
        if (at == std::string::npos) return 1;
        const std::size_t begin = at + marker.size();
        std::cout << bytes.substr(begin, bytes.find('\n', begin) - begin) << '\n';
        return 0;
    }
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::ofstream(folder / "started").put('\n');
    return 0;
}
