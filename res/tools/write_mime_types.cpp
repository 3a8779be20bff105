// Writes a desktop file or AppStream template out with the MIME types the codecs read, so the
// desktop offers exactly the files the viewer opens.
// usage: write_mime_types TEMPLATE OUTPUT
// "@MIME_TYPES@" becomes "image/bmp;image/jpeg;...;" and a line holding only "@MEDIA_TYPES@"
// one <mediatype> line per type at that line's indent.
#include "platform/codecs/Formats.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: write_mime_types TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "write_mime_types: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::vector<std::string> types = codecs::ReadableMimeTypes();
    std::string list;
    for (const std::string& t : types)
        list += t + ";";

    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t media = line.find("@MEDIA_TYPES@");
        if (media != std::string::npos && line.find_first_not_of(" \t") == media
            && line.size() == media + 13) {
            for (const std::string& t : types)
                out << line.substr(0, media) << "<mediatype>" << t << "</mediatype>\n";
            continue;
        }
        for (std::size_t at; (at = line.find("@MIME_TYPES@")) != std::string::npos;)
            line.replace(at, 12, list);
        out << line << "\n";
    }
    std::ofstream file(argv[2], std::ios::trunc);
    if (!(file << out.str()) || !file.flush()) {
        std::cerr << "write_mime_types: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
