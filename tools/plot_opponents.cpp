// Draws the opponents' mean shots by board size, from the figures that
// opponent_stats measured (its --csv file), as an SVG picture: one panel per
// kind of fleet, one line per player.
//
//   plot_opponents FIGURES.csv PICTURE.svg
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The index is the kind number in the first column of the figures, 0 to 2. The panel loop and the
// picture's width both assume three, so a fourth title needs changes there too.
const char* const Kinds[] = {"Fleets laid out as the computer's own", "Fleets drawn uniformly",
                             "Fleets along the edges and in corners"};
struct Style {
    std::string name;
    const char* colour;
    // Stroke-dasharray value; an empty string means a solid line. Like the colour it is a bare
    // pointer, so it must point at text that outlives the Style, as the literals used here do.
    const char* dash;
};
// Random firing, the yardstick, grey and dashed; every other player in the
// figures' order takes the next colour, so a new opponent needs nothing here.
const char* const Colours[] = {"#2a7fd4", "#d43f2a", "#1f9e4a", "#e08a00", "#8e44ad", "#17a2b8", "#6d4c41"};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plot_opponents FIGURES.csv PICTURE.svg\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "plot_opponents: cannot read %s\n", argv[1]);
        return 1;
    }
    // [kind][player][size] = mean
    std::map<int, std::map<std::string, std::map<int, double>>> mean;
    std::vector<Style> Players;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string kind, size, player, games, m;
        // A row needs at least five fields; shorter ones, blank lines included, are passed over
        // and fields after the fifth are ignored.
        if (!std::getline(ss, kind, ',') || !std::getline(ss, size, ',') || !std::getline(ss, player, ',') ||
            !std::getline(ss, games, ',') || !std::getline(ss, m, ','))
            continue;
        try {
            // A number that won't parse throws, and the row is dropped before its player can join
            // the key. If a kind, player and size come twice, the later row wins.
            mean[std::stoi(kind)][player][std::stoi(size)] = std::stod(m);
        } catch (...) {
            continue;
        }
        const auto known = [&](const Style& s) { return s.name == player; };
        // "Best" gets no Style because it is drawn as loose black dots, not as a player's line.
        if (player == "Best" || std::any_of(Players.begin(), Players.end(), known)) continue;
        if (player == "Random") {
            Players.push_back({player, "#999999", "4 3"});
        } else {
            // Random is left out of the count, so its place in the figures doesn't shift the
            // others' colours. With seven colours, the eighth such player gets the first one
            // again.
            int others = 0;
            for (const Style& s : Players) others += s.name != "Random";
            Players.push_back({player, Colours[others % std::size(Colours)], ""});
        }
    }

    const int panelW = 300, panelH = 260, left = 44, top = 30, plotW = 240, plotH = 190;
    double yMax = 0;
    for (auto& [k, players] : mean)
        for (auto& [p, sizes] : players)
            for (auto& [n, v] : sizes) yMax = std::max(yMax, v);
    const double step = yMax > 200 ? 100 : 50;
    // Rounds up to the next whole step above the highest mean: 130 gives 150, 200 gives 250, 230
    // gives 300. With no figures it is still 50, so Y never divides by zero.
    yMax = step * (int(yMax / step) + 1);
    // Sizes 5 to 20 span the plot's width: in panel 0, size 5 falls at 44 and size 20 at 284, and
    // each further panel adds 300.
    auto X = [&](int panel, double n) { return panel * panelW + left + (n - 5) * plotW / 15.0; };
    // SVG's y grows downwards, so zero shots sits at 220 and yMax at 30.
    auto Y = [&](double v) { return top + plotH - v * plotH / yMax; };

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << 3 * panelW << "\" height=\"" << panelH + 30
        << "\" font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (int k = 0; k < 3; ++k) {
        svg << "<text x=\"" << X(k, 12.5) << "\" y=\"16\" text-anchor=\"middle\" font-size=\"12\">" << Kinds[k]
            << "</text>\n";
        for (double v = 0; v <= yMax; v += step)
            svg << "<line x1=\"" << X(k, 5) << "\" x2=\"" << X(k, 20) << "\" y1=\"" << Y(v) << "\" y2=\"" << Y(v)
                << "\" stroke=\"#e4e4e4\"/><text x=\"" << X(k, 5) - 4 << "\" y=\"" << Y(v) + 4
                << "\" text-anchor=\"end\">" << int(v) << "</text>\n";
        for (int n = 5; n <= 20; n += 5)
            svg << "<text x=\"" << X(k, n) << "\" y=\"" << top + plotH + 14 << "\" text-anchor=\"middle\">" << n
                << "</text>\n";
        svg << "<text x=\"" << X(k, 12.5) << "\" y=\"" << top + plotH + 28
            << "\" text-anchor=\"middle\">board size</text>\n";
        for (const Style& s : Players) {
            // The lookup adds an empty map for a player with no figures of this kind, which the
            // next line skips. Sizes come out in ascending order, so the line runs left to right.
            const auto& sizes = mean[k][s.name];
            if (sizes.empty()) continue;
            svg << "<polyline fill=\"none\" stroke=\"" << s.colour << "\" stroke-width=\"2\"";
            if (*s.dash) svg << " stroke-dasharray=\"" << s.dash << "\"";
            svg << " points=\"";
            for (auto& [n, v] : sizes) svg << X(k, n) << "," << Y(v) << " ";
            svg << "\"/>\n";
            for (auto& [n, v] : sizes)
                svg << "<circle cx=\"" << X(k, n) << "\" cy=\"" << Y(v) << "\" r=\"2\" fill=\"" << s.colour << "\"/>\n";
        }
        // Drawn after the players' lines so that the dots lie on top of them.
        for (auto& [n, v] : mean[k]["Best"])
            svg << "<circle cx=\"" << X(k, n) << "\" cy=\"" << Y(v) << "\" r=\"3.5\" fill=\"black\"/>\n";
    }
    // The key, under the middle panel's title.
    int i = 0;
    for (const Style& s : Players) {
        // Panel 0 holds the players' entries, 15 apart from y = 40 downwards, in the order the
        // figures first named them.
        const double x = X(0, 5.6), y = top + 10 + 15 * i++;
        svg << "<line x1=\"" << x << "\" x2=\"" << x + 18 << "\" y1=\"" << y << "\" y2=\"" << y << "\" stroke=\""
            << s.colour << "\" stroke-width=\"2\"" << (*s.dash ? std::string(" stroke-dasharray=\"") + s.dash + "\"" : "")
            << "/><text x=\"" << x + 22 << "\" y=\"" << y + 4 << "\">" << s.name << "</text>\n";
    }
    // The dots' entry goes in panel 1 and depends on that panel's figures alone.
    if (!mean[1]["Best"].empty())
        svg << "<circle cx=\"" << X(1, 5.9) << "\" cy=\"" << top + 10 << "\" r=\"3.5\" fill=\"black\"/><text x=\""
            << X(1, 5.9) + 8 << "\" y=\"" << top + 14 << "\">best possible</text>\n";
    svg << "<text x=\"6\" y=\"" << top + plotH / 2 << "\" transform=\"rotate(-90 10 " << top + plotH / 2
        << ")\" text-anchor=\"middle\">mean shots</text>\n</svg>\n";

    std::ofstream out(argv[2]);
    out << svg.str();
    // A failed open is caught here as well, since writing to an unopened stream leaves it in a
    // failed state.
    if (!out) {
        std::fprintf(stderr, "plot_opponents: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
