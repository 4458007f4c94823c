// Image set sources (Gfx/Imagesets/<name>.xml):
//
//   <imageset name="checkbox" reads="...">             the set; "reads" names what draws it
//     <range name="Tick" first="2" last="2"/>           a named range (written as given)
//     <image number="1" [count="126" from="0" to="1"]>  an image; with count, images number ..
//     number+count-1,
//                                                      the parameter t running from "from" to "to"
//       <layer width="24" height="24" [channels="2"] [slot="0"] [align="0"]>
//         shapes, drawn in order in 100 % pixels (the layer is made at scale 2.0)
//       </layer>
//     </image>
//   </imageset>
//
// Shapes: rect (x y w h [r]), circle (cx cy r), ring (cx cy r width), arc (cx cy r width a0 a1: degrees,
// counter-clockwise from three o'clock), line (x1 y1 x2 y2 width), polygon (points="x,y x,y ..."), text (x y
// size text [bold], DejaVu Sans). Paint:
// "value" (0-255, the colour ramp entry of a 2-channel layer) or "color" (#rrggbb, 4 channels), "alpha"
// (0-1), a vertical gradient to "value2"/"color2"/"alpha2" (across with dir="h"), "blur" (a soft shadow's
// radius in 100 % pixels) and "noise" (seeded by "seed": +- that much on the value). Every number may be an
// expression of t (+ - * / parentheses, sin, cos). Layers are cropped to their ink; their offsets and
// deltas keep the nominal size. Pixels of 4-channel layers are stored blue, green, red, alpha.
#include "GfxcImageSet.h"

#include "CColor.h"
#include "CErrorRecord.h"
#include "CFont.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CImageSet.h"
#include "CLinearBitmap.h"
#include "CResourceReader.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace zek::gfxc
{

namespace
{

// Turns an error record into plain text for the messages. makeLayer passes the result of setup and
// copyRawPixels straight in and reads an empty string as success, so a failure whose text came out
// empty would pass unnoticed there. The string is built from the explicit length and does not
// depend on a terminator.
std::string imageSetErrorText(CErrorRecord* err)
{
    CString text;
    CErrorRecord::takeText(err, text, true);
    const CString narrow = text.toNarrow();
    return std::string(narrow.narrowText(), size_t(narrow.length()));
}

// --- expressions of t

class Expr
{
public:
    Expr(const std::string& text, double t) : m_s(text), m_t(t) {}
    bool eval(double& out)
    {
        out = sum();
        skip();
        // The whole text must be used up: "12px" reads 12, stops at the p and fails. The output is
        // written in that case too, so a caller must look at the result first.
        return m_ok && m_p == m_s.size();
    }

private:
    void skip()
    {
        while (m_p < m_s.size() && m_s[m_p] == ' ')
            ++m_p;
    }
    // Loops rather than recursing on the right side, which keeps subtraction left to right:
    // "8-3-2" goes 5, then 3. product does the same for division. The skip in the loop header lets
    // spaces stand before an operator.
    double sum()
    {
        double v = product();
        for (skip(); m_p < m_s.size() && (m_s[m_p] == '+' || m_s[m_p] == '-'); skip())
        {
            const char op = m_s[m_p++];
            const double r = product();
            v = op == '+' ? v + r : v - r;
        }
        return v;
    }
    double product()
    {
        double v = unary();
        for (skip(); m_p < m_s.size() && (m_s[m_p] == '*' || m_s[m_p] == '/'); skip())
        {
            const char op = m_s[m_p++];
            const double r = unary();
            // Division by zero is not caught here; it gives an infinity or NaN, which Context::num
            // refuses with its finite check.
            v = op == '*' ? v * r : v / r;
        }
        return v;
    }
    double unary()
    {
        skip();
        if (m_p < m_s.size() && m_s[m_p] == '-')
        {
            ++m_p;
            // Calls itself, so signs may be stacked, and it sits below product, so "2*-3" works
            // without parentheses.
            return -unary();
        }
        return atom();
    }
    double atom()
    {
        skip();
        if (m_p >= m_s.size())
            return fail();
        if (m_s[m_p] == '(')
        {
            ++m_p;
            const double v = sum();
            skip();
            if (m_p >= m_s.size() || m_s[m_p] != ')')
                return fail();
            ++m_p;
            return v;
        }
        // Words are taken before strtod sees the text, so a bare "inf" or "nan" fails as an
        // unknown word instead of being read as a number.
        if (std::isalpha(static_cast<unsigned char>(m_s[m_p])))
        {
            size_t end = m_p;
            while (end < m_s.size() && std::isalpha(static_cast<unsigned char>(m_s[end])))
                ++end;
            const std::string word = m_s.substr(m_p, end - m_p);
            m_p = end;
            if (word == "t")
                return m_t;
            if (word == "pi")
                return M_PI;
            if (word == "sin" || word == "cos")
            {
                // The argument is one atom, in degrees: "sin 30*2" is sin(30) times 2, so 1, while
                // "sin(30*2)" is about 0.87. A sum or product as the argument needs parentheses.
                const double a = atom() * M_PI / 180.0;
                return word == "sin" ? std::sin(a) : std::cos(a);
            }
            return fail();
        }
        char* end = nullptr;
        const double v = std::strtod(m_s.c_str() + m_p, &end);
        // strtod leaves end at the start when it finds no number, which is how a stray operator or
        // a comma is noticed. Exponents such as "1e3" are read as part of the number.
        if (end == m_s.c_str() + m_p)
            return fail();
        m_p = size_t(end - m_s.c_str());
        return v;
    }
    double fail()
    {
        m_ok = false;
        return 0.0;
    }
    std::string m_s;
    double m_t;
    size_t m_p = 0;
    bool m_ok = true;
};

// What the building of one set carries along: the place named in messages, the current t for
// expressions, and the result so far. ok is only ever cleared, so drawing can go on after a bad
// attribute and report further ones, while buildSet refuses to save the set at the end.
struct Context
{
    std::string where;
    double t = 0.0;
    bool ok = true;

    // A missing attribute gives the fallback silently, but one that is present and empty is an
    // error. After an error the value returned may be partial or not finite; it is only good for
    // carrying on to the next message, since ok is already false.
    double num(const pugi::xml_node& node, const char* name, double fallback)
    {
        const pugi::xml_attribute a = node.attribute(name);
        if (!a)
            return fallback;
        double v = 0.0;
        if (!Expr(a.value(), t).eval(v) || !std::isfinite(v))
        {
            std::cerr << where << ": <" << node.name() << "> " << name << "=\"" << a.value()
                      << "\" is not a number\n";
            ok = false;
        }
        return v;
    }
};

// --- paint

struct Paint
{
    double r = 1, g = 1, b = 1, a = 1;
};

// Sets the colour only; alpha stays as the caller had it, so paintOf can take it from its own
// attribute or the fallback.
bool parseColor(const std::string& text, Paint& p)
{
    if (text.size() != 7 || text[0] != '#')
        return false;
    const long v = std::strtol(text.c_str() + 1, nullptr, 16);
    p.r = double((v >> 16) & 255) / 255.0;
    p.g = double((v >> 8) & 255) / 255.0;
    p.b = double(v & 255) / 255.0;
    return true;
}

Paint paintOf(Context& c, const pugi::xml_node& n, const char* value, const char* color, const char* alpha,
              const Paint& fallback)
{
    // Starts from the fallback and replaces just what the element names. A colour is read after a
    // value and wins when both are given. For a gradient's end the fallback is its start paint, so
    // alpha="1" alpha2="0" alone fades a shape out in its own colour.
    Paint p = fallback;
    if (n.attribute(value))
        p.r = p.g = p.b = c.num(n, value, 255) / 255.0;
    if (n.attribute(color) && !parseColor(n.attribute(color).value(), p))
    {
        std::cerr << c.where << ": <" << n.name() << "> " << color << " is not #rrggbb\n";
        c.ok = false;
    }
    p.a = c.num(n, alpha, fallback.a);
    return p;
}

// The corners are the gradient's span in the user space of the context at the time of the call, so
// the scale of 2 must already be set, as makeLayer does. Any one of the three second attributes is
// enough to make a gradient; beyond its ends cairo's default for gradients continues the end
// colours.
void setSource(cairo_t* cr, Context& c, const pugi::xml_node& n, double x0, double y0, double x1, double y1)
{
    const Paint top = paintOf(c, n, "value", "color", "alpha", Paint{});
    if (!n.attribute("value2") && !n.attribute("color2") && !n.attribute("alpha2"))
    {
        cairo_set_source_rgba(cr, top.r, top.g, top.b, top.a);
        return;
    }
    const Paint bottom = paintOf(c, n, "value2", "color2", "alpha2", top);
    const bool across = std::string(n.attribute("dir").value()) == "h";
    cairo_pattern_t* g =
        across ? cairo_pattern_create_linear(x0, 0, x1, 0) : cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(g, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(g, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, g);
    // The context holds its own reference to the pattern after cairo_set_source, so this drops
    // only the local one.
    cairo_pattern_destroy(g);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Limits the radius to half the shorter side, so that opposite corners cannot overlap: 24 x 10
    // with r = 8 is drawn with 5. Zero or less takes the plain rectangle.
    r = std::min({r, w / 2, h / 2});
    if (r <= 0)
    {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Starts without a current point; otherwise cairo_arc would first draw a line to the corner
    // from wherever the path stood. The four arcs run clockwise from the top right, and cairo
    // joins them with the straight sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Three box blurs of the premultiplied pixels (close to a Gaussian).
void blur(cairo_surface_t* s, int radius)
{
    // makeLayer rounds small radii down to 0, which leaves the shape sharp.
    if (radius < 1)
        return;
    // Cairo wants pending drawing flushed before its pixels are touched directly, and to be told
    // with mark_dirty afterwards; without the latter it may paint from stale content.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    uint8_t* px = cairo_image_surface_get_data(s);
    // A copy of the row or column being blurred. The results are written back in place, so reading
    // the neighbours from the surface would mix in pixels already averaged.
    std::vector<int> line(size_t(std::max(w, h)) * 4);
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int dir = 0; dir < 2; ++dir)
        {
            const int n = dir == 0 ? w : h;
            const int lines = dir == 0 ? h : w;
            for (int l = 0; l < lines; ++l)
            {
                // Address of pixel i on the line, along a row in the first direction and down a
                // column in the second. One loop can therefore serve both.
                auto at = [&](int i) { return dir == 0 ? px + l * stride + i * 4 : px + i * stride + l * 4; };
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < 4; ++k)
                        line[size_t(i) * 4 + size_t(k)] = at(i)[k];
                for (int i = 0; i < n; ++i)
                {
                    int sum[4] = {0, 0, 0, 0};
                    for (int j = i - radius; j <= i + radius; ++j)
                    {
                        // Positions outside count as transparent, yet the sum is still divided by
                        // the full box below, so ink fades towards the surface's edge. The margin
                        // makeLayer adds keeps that effect off the real shape.
                        if (j < 0 || j >= n)
                            continue;
                        for (int k = 0; k < 4; ++k)
                            sum[k] += line[size_t(j) * 4 + size_t(k)];
                    }
                    // All four channels are averaged alike, which is right only because they are
                    // premultiplied: transparent pixels then add no colour of their own. With
                    // radius 1, a lone 255 in a row becomes 85, 85, 85, and the next pass along
                    // that row makes it 28, 56, 85, 56, 28.
                    for (int k = 0; k < 4; ++k)
                        at(i)[k] = uint8_t(sum[k] / (2 * radius + 1));
                }
            }
        }
    }
    cairo_surface_mark_dirty(s);
}

void drawShape(cairo_t* cr, Context& c, const pugi::xml_node& n)
{
    const std::string kind = n.name();
    double y0 = 0, y1 = 1, x0 = 0, x1 = 1;
    // Drops what an earlier shape may have left: a polygon that fails on its third point returns
    // with two points still in the path, which would otherwise join the next shape.
    cairo_new_path(cr);
    bool stroke = false;
    if (kind == "rect")
    {
        const double x = c.num(n, "x", 0), y = c.num(n, "y", 0), w = c.num(n, "w", 0), h = c.num(n, "h", 0);
        roundedRect(cr, x, y, w, h, c.num(n, "r", 0));
        y0 = y, y1 = y + h, x0 = x, x1 = x + w;
    }
    else if (kind == "circle")
    {
        const double cx = c.num(n, "cx", 0), cy = c.num(n, "cy", 0), r = c.num(n, "r", 0);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        y0 = cy - r, y1 = cy + r;
    }
    else if (kind == "ring" || kind == "arc")
    {
        const double cx = c.num(n, "cx", 0), cy = c.num(n, "cy", 0), r = c.num(n, "r", 0);
        double a0 = kind == "arc" ? c.num(n, "a0", 0) : 0.0;
        double a1 = kind == "arc" ? c.num(n, "a1", 360) : 360.0;
        // Puts the angles in rising order, so a0="90" a1="0" draws the same quarter as a0="0"
        // a1="90". To cross three o'clock, one end has to be negative or above 360.
        if (a1 < a0)
            std::swap(a0, a1);
        // Counter-clockwise degrees with y up become cairo's clockwise radians with y down.
        cairo_arc(cr, cx, cy, r, -a1 * M_PI / 180.0, -a0 * M_PI / 180.0);
        cairo_set_line_width(cr, c.num(n, "width", 1));
        cairo_set_line_cap(cr, n.attribute("cap").as_string() == std::string("round") ? CAIRO_LINE_CAP_ROUND
                                                                                      : CAIRO_LINE_CAP_BUTT);
        y0 = cy - r, y1 = cy + r;
        stroke = true;
    }
    else if (kind == "line")
    {
        const double x1 = c.num(n, "x1", 0), yy1 = c.num(n, "y1", 0), x2 = c.num(n, "x2", 0),
                     y2 = c.num(n, "y2", 0);
        cairo_move_to(cr, x1, yy1);
        cairo_line_to(cr, x2, y2);
        cairo_set_line_width(cr, c.num(n, "width", 1));
        cairo_set_line_cap(cr, n.attribute("cap").as_string() == std::string("round") ? CAIRO_LINE_CAP_ROUND
                                                                                      : CAIRO_LINE_CAP_BUTT);
        // The extra pixel keeps the gradient's span from being empty on a horizontal line: from y
        // = 5 to y = 5 it runs over 5 to 6.
        y0 = std::min(yy1, y2), y1 = std::max(yy1, y2) + 1;
        stroke = true;
    }
    else if (kind == "polygon")
    {
        std::istringstream in(n.attribute("points").value());
        std::string pair;
        bool first = true;
        // Reversed limits, so that the first point sets both.
        y0 = 1e9, y1 = -1e9;
        while (in >> pair)
        {
            const size_t comma = pair.find(',');
            double x = 0, y = 0;
            // Points are split at blanks and then at the first comma, so a coordinate may be an
            // expression such as "12+t*3,4" but may not contain spaces.
            if (comma == std::string::npos || !Expr(pair.substr(0, comma), c.t).eval(x) ||
                !Expr(pair.substr(comma + 1), c.t).eval(y))
            {
                std::cerr << c.where << ": <polygon> point \"" << pair << "\" is not x,y\n";
                c.ok = false;
                return;
            }
            first ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
            first = false;
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        cairo_close_path(cr);
    }
    else if (kind == "text")
    {
        // DejaVu Sans through cairo's own text: x, y the start of the baseline, "size" in 100 % pixels.
        const double x = c.num(n, "x", 0), y = c.num(n, "y", 0), size = c.num(n, "size", 10);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               n.attribute("bold").as_bool() ? CAIRO_FONT_WEIGHT_BOLD
                                                             : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, size);
        cairo_move_to(cr, x, y);
        cairo_text_path(cr, n.attribute("text").value());
        // The width is an estimate of one em per byte of the text and is used for a gradient
        // across, not for placing the glyphs.
        y0 = y - size, y1 = y, x0 = x, x1 = x + size * double(std::strlen(n.attribute("text").value()));
    }
    else
    {
        std::cerr << c.where << ": unknown shape <" << kind << ">\n";
        c.ok = false;
        return;
    }
    setSource(cr, c, n, x0, y0, x1, y1);
    stroke ? cairo_stroke(cr) : cairo_fill(cr);
}

// --- layers

struct Layer
{
    int width = 0; // nominal, layer pixels (scale 2)
    int height = 0;
    int channels = 2;
    int slot = 0;
    int align = 0;
};

// State of the noise generator, shared by all layers. makeLayer sets it from the layer's seed
// before it reads the pixels, so a layer's noise does not depend on what was built before it, and
// the images of a counted run share one pattern as long as their ink covers the same pixels.
uint32_t g_seed = 1;
uint32_t nextRandom()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    // The low bits of such a generator modulo 2^32 repeat after short periods, and the caller
    // takes a remainder, which would show them. Dropping eight leaves 24 bits.
    return g_seed >> 8;
}

// Draws the shapes onto a cairo surface of the nominal size, converts the pixels to the layer's
// channels, finds the ink's bounds and hands the cropped part to a new CImageLayer, which the
// caller receives. It returns null, with c.ok cleared, for bad dimensions or a refusal by the
// layer. A faulty shape still gives a layer, and c.ok is what tells.
CImageLayer* makeLayer(Context& c, const pugi::xml_node& node)
{
    Layer l;
    // Sizes are in 100 % pixels in the source and doubled here: width="24" makes a surface of 48,
    // and 10.25 rounds to 21.
    l.width = int(std::lround(c.num(node, "width", 0) * 2.0));
    l.height = int(std::lround(c.num(node, "height", 0) * 2.0));
    l.channels = int(c.num(node, "channels", 2));
    l.slot = int(c.num(node, "slot", 0));
    l.align = int(c.num(node, "align", 0));
    if (l.width <= 0 || l.height <= 0 || (l.channels != 1 && l.channels != 2 && l.channels != 4))
    {
        std::cerr << c.where << ": a layer needs a positive width and height and 1, 2 or 4 channels\n";
        c.ok = false;
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, l.width, l.height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2.0, 2.0);
    for (pugi::xml_node shape : node.children())
    {
        if (shape.type() != pugi::node_element)
            continue;
        // A blurred shape takes a detour over its own surface, so the blur does not smear the
        // shapes already drawn.
        const double radius = c.num(shape, "blur", 0);
        if (radius > 0)
        {
            // A soft shadow: the shape alone, blurred, then laid under what follows.
            // It is blurred with a margin around the layer, so that pieces tiled side by side (a frame's
            // edges) get the falloff the whole shape would have.
            const int box = int(std::lround(radius * 2.0 / 1.7));
            // Each of the three passes carries ink at most box pixels further, so nothing reaches
            // the margin's edge. A blur of 3 gives a box of lround(3.53) = 4 and a margin of 14
            // pixels on each side.
            const int pad = 3 * box + 2;
            cairo_surface_t* soft =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, l.width + 2 * pad, l.height + 2 * pad);
            cairo_t* sc = cairo_create(soft);
            cairo_translate(sc, pad, pad);
            cairo_scale(sc, 2.0, 2.0);
            drawShape(sc, c, shape);
            cairo_destroy(sc);
            blur(soft, box);
            cairo_save(cr);
            // The soft surface is already in layer pixels, so it is laid down without the scale of
            // 2, shifted back by its margin. The save and restore around it bring the scale back
            // for the next shape.
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, soft, -pad, -pad);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(soft);
        }
        else
            drawShape(cr, c, shape);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* px = cairo_image_surface_get_data(surface);
    // Noise and seed are read from the layer element, not from its shapes, and the noise is
    // applied to 2-channel layers only.
    const double noise = c.num(node, "noise", 0);
    g_seed = uint32_t(c.num(node, "seed", 1));
    // Unpremultiplied pixels in the layer's channels; the ink's bounds.
    std::vector<uint8_t> raw(size_t(l.width) * size_t(l.height) * size_t(l.channels));
    int x0 = l.width, y0 = l.height, x1 = -1, y1 = -1;
    for (int y = 0; y < l.height; ++y)
    {
        for (int x = 0; x < l.width; ++x)
        {
            const uint8_t* p = px + y * stride + x * 4; // blue, green, red, alpha
            const int a = p[3];
            uint8_t* out = raw.data() + (size_t(y) * size_t(l.width) + size_t(x)) * size_t(l.channels);
            // Undoes cairo's premultiplication with rounding: a stored 64 at alpha 128 gives
            // (16320 + 64) / 128 = 128. The limit of 255 catches rounding excess, and alpha 0 has
            // no colour to recover and gives 0.
            auto un = [a](int v) { return a ? uint8_t(std::min(255, (v * 255 + a / 2) / a)) : uint8_t(0); };
            if (l.channels == 1)
                out[0] = uint8_t(a);
            else if (l.channels == 2)
            {
                // The value is taken from red; paint given by "value" has the three colours equal,
                // so it makes no difference there.
                int v = un(p[2]);
                if (noise > 0 && a)
                    v = std::clamp(v + int(nextRandom() % uint32_t(2 * noise + 1)) - int(noise), 0, 255);
                out[0] = uint8_t(v), out[1] = uint8_t(a);
            }
            else
                out[0] = un(p[0]), out[1] = un(p[1]), out[2] = un(p[2]), out[3] = uint8_t(a);
            // Alpha below 4 does not widen the bounds, so the faint tail of a blur is cut off, but
            // such pixels inside the bounds are kept as they are.
            if (a >= 4)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    cairo_surface_destroy(surface);
    // No ink at all: this makes the cropped width and height 0, while the deltas below become the
    // full nominal size, so an empty layer still takes up its space.
    if (x1 < 0)
        x0 = y0 = 0, x1 = y1 = -1;
    const int w = x1 - x0 + 1;
    const int h = y1 - y0 + 1;
    // The extra byte keeps the buffer from being empty, so data() points at something when the
    // layer has no ink.
    std::vector<uint8_t> cropped(size_t(w) * size_t(h) * size_t(l.channels) + 1);
    for (int y = 0; y < h; ++y)
        std::copy_n(raw.data() + (size_t(y + y0) * size_t(l.width) + size_t(x0)) * size_t(l.channels),
                    size_t(w) * size_t(l.channels),
                    cropped.data() + size_t(y) * size_t(w) * size_t(l.channels));
    auto* layer = new CImageLayer();
    std::string error =
        imageSetErrorText(layer->setup(l.slot, w, h, x0, y0, l.width - w, l.height - h, l.align, l.channels,
                                       -1, cropped.data(), l.channels * 8, 2.0, 0.0));
    if (error.empty())
        error = imageSetErrorText(layer->copyRawPixels(cropped.data()));
    if (!error.empty())
    {
        std::cerr << c.where << ": " << error << "\n";
        c.ok = false;
        delete layer;
        return nullptr;
    }
    return layer;
}

// Reads one source, builds its images in order and saves the set under the name in its root
// element, not under the source's file name. Saving comes last and only when nothing failed, so a
// faulty source does not touch an output written earlier.
bool buildSet(const std::filesystem::path& source, const std::filesystem::path& outputFolder)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(source.c_str());
    if (!parsed)
    {
        std::cerr << source.string() << ": " << parsed.description() << "\n";
        return false;
    }
    const pugi::xml_node root = doc.child("imageset");
    const std::string name = root.attribute("name").value();
    if (name.empty())
    {
        std::cerr << source.string() << ": expected <imageset name=\"...\">\n";
        return false;
    }
    Context c;
    c.where = source.string();
    CImageSet set;
    for (pugi::xml_node range : root.children("range"))
    {
        if (!set.setRange(CString(range.attribute("name").value()), int32_t(c.num(range, "first", 0)),
                          int32_t(c.num(range, "last", -1))))
            c.ok = false;
    }
    for (pugi::xml_node image : root.children("image"))
    {
        const int number = int(c.num(image, "number", -1));
        const int count = int(c.num(image, "count", 1));
        const double from = c.num(image, "from", 0), to = c.num(image, "to", 1);
        // Stops after the first image with an error, so a fault in a run of 126 is reported for
        // one image and not repeated for the rest.
        for (int i = 0; i < count && c.ok; ++i)
        {
            // Both ends are reached: with count="5" from 0 to 1, t is 0, 0.25, 0.5, 0.75 and 1. A
            // single image takes "from", which also avoids dividing by zero.
            c.t = count > 1 ? from + (to - from) * double(i) / double(count - 1) : from;
            c.where = source.string() + " image " + std::to_string(number + i);
            auto* img = new CImage();
            for (pugi::xml_node layer : image.children("layer"))
            {
                // addLayer stands before c.ok in the condition so that it runs even after an
                // earlier layer has failed.
                if (CImageLayer* made = makeLayer(c, layer))
                    c.ok = img->addLayer(made) && c.ok;
            }
            if (!set.setImage(number + i, img))
            {
                std::cerr << c.where << ": image number outside 0.." << CImageSet::kMaxImageNumber << "\n";
                c.ok = false;
            }
        }
    }
    if (!c.ok)
        return false;
    const std::filesystem::path out = outputFolder / (name + ".is");
    if (CErrorRecord* err = set.save(CString(out.string().c_str())))
    {
        std::cerr << out.string() << ": " << imageSetErrorText(err) << "\n";
        return false;
    }
    return true;
}

// --- preview

// The Gray look's colours behind the three slots a layer names, and its panel.
struct Look
{
    CColor slots[3];
    CColor panel;
    Look()
    {
        (void)slots[0].setTone(0x5a, 0x5a, 0x5e, 0.5, 1.0, 0.0);
        (void)slots[1].setTone(0xc8, 0xc8, 0xcc, 0.5, 1.0, 0.0);
        (void)slots[2].setTone(0x4f, 0x9c, 0xd9, 0.5, 1.0, 0.0);
        (void)panel.setTone(0x2e, 0x2e, 0x30, 0.5, 1.0, 0.0);
    }
};

// Draws the image's layers in order, each from a copy at the wanted scale; a layer without such a
// copy is left out. The colour comes from the layer's slot unless slotOverride is 0 or more, as
// for the font lines, and the limit to 0-2 keeps the index inside the three colours of Look.
void drawImage(CLinearBitmap& bitmap, const Look& look, const CImage& image, double scale, int x, int y,
               int slotOverride = -1)
{
    const CPixelRect clip{0, 0, bitmap.width(), bitmap.height()};
    for (int32_t k = 0; k < image.layerCount(); ++k)
    {
        const CImageLayer* copy = image.layer(k)->getScaledCopy(scale);
        if (!copy)
            continue;
        CImageLayerDrawSource source;
        source.init(*copy, look.slots[std::clamp(slotOverride >= 0 ? slotOverride : copy->colorSlot(), 0, 2)],
                    false, 1.0);
        bitmap.drawLayer(source, x, y, clip);
    }
}

// A pointer knob at a value, in the knob's order: body, teeth, pointer, track, light.
void drawKnob(CLinearBitmap& bitmap, const Look& look, const CImageSet& set, double value, double scale,
              int x, int y)
{
    auto range = [&set](const char* name)
    {
        const CImageSetRange* r = set.findRange(CString(name));
        return r ? *r : CImageSetRange{};
    };
    auto frame = [](const CImageSetRange& r, double v)
    { return int32_t(std::lround(double(r.last - r.first) * std::clamp(v, 0.0, 1.0) + r.first)); };
    const CImageSetRange pointer = range("KnobPointer"), teeth = range("KnobTeeth");
    const int32_t n = teeth.last - teeth.first + 1;
    // The teeth follow the pointer's step and repeat after n images, so a short cycle covers the
    // whole turn. With a pointer range of 0 to 125 and 4 teeth images, value 0.5 gives step 63 and
    // tooth 3. Adding n before the second remainder keeps the index from going negative.
    const int32_t step = int32_t(std::lround(double(pointer.last - pointer.first) * value));
    const int32_t indexes[5] = {range("KnobStatic").first, teeth.first + ((step % n) + n) % n,
                                frame(pointer, value), range("KnobStaticColor").first,
                                frame(range("KnobLight"), value)};
    // Pages that the set does not hold are passed over, so a knob without, say, a light still
    // shows its other parts.
    for (int32_t i : indexes)
        if (i >= 0 && i < set.imageCount() && set.image(i))
            drawImage(bitmap, look, *set.image(i), scale, x, y);
}

// A 96 x 28 frame made of the pages 0-8 from first on: corners at the corners, edges tiled between them and,
// when the set has a centre texture (page 8), the bottom-right corner's body over the centre.
void drawFrame(CLinearBitmap& bitmap, const Look& look, const CImageSet& set, int32_t first, double scale,
               int x, int y)
{
    auto page = [&](int32_t i) -> const CImageLayer*
    {
        const int32_t n = first + i;
        if (n >= set.imageCount() || !set.image(n) || set.image(n)->layerCount() == 0)
            return nullptr;
        return set.image(n)->layer(0)->getScaledCopy(scale);
    };
    // Page 6, the top left corner, sets the size of all corners through its nominal width, ink
    // plus delta. Without it no frame is drawn.
    const CImageLayer* corner = page(6);
    if (!corner)
        return;
    const int w = int(std::lround(96 * scale)), h = int(std::lround(28 * scale));
    const int c = corner->width() + corner->widthDelta();
    const CPixelRect clip{0, 0, bitmap.width(), bitmap.height()};
    auto put = [&](const CImageLayer* layer, int px, int py)
    {
        if (!layer)
            return;
        CImageLayerDrawSource source;
        source.init(*layer, look.slots[std::clamp(layer->colorSlot(), 0, 2)], false, 1.0);
        bitmap.drawLayer(source, px, py, clip);
    };
    // Page 8 is only tested for here, not drawn. The centre is filled with the first slot's colour
    // at the average value of page 5, and before the edges and corners, so that these lie over it.
    if (const CImageLayer* fill = page(5); fill && page(8))
    {
        CImageLayerDrawSource source;
        source.init(*fill, look.slots[0], false, 1.0);
        bitmap.fillRect(CPixelRect{x + c, y + c, w - 2 * c, h - 2 * c}, look.slots[0],
                        uint32_t(fill->averageValue()), 1.0);
    }
    for (int px = x + c; px < x + w - c; ++px)
    {
        put(page(3), px, y);
        put(page(0), px, y + h - c);
    }
    for (int py = y + c; py < y + h - c; ++py)
    {
        put(page(1), x, py);
        put(page(2), x + w - c, py);
    }
    // The corners come after the edges and cover the ends of their runs.
    put(page(6), x, y);
    put(page(7), x + w - c, y);
    put(page(4), x, y + h - c);
    put(page(5), x + w - c, y + h - c);
}

// Loads a font or an image set and lays its content out twice, at 100 % and below that at 175 %,
// on one bitmap that is written as a PNG. Sizes are worked out first, for both scales together,
// because the bitmap is made once; the drawing loop then has to advance by the same amounts.
bool previewFile(const std::filesystem::path& file, const std::filesystem::path& outputFolder)
{
    const bool isFont = file.extension() == ".fnt";
    CFont font;
    CImageSet plain;
    // One of the two objects is loaded, the other stays empty. Drawing goes through the image set
    // reference for both kinds, and the font itself is needed only for its metrics.
    CImageSet& set = isFont ? font : plain;
    CDataSet& data = isFont ? static_cast<CDataSet&>(font) : plain;
    if (CErrorRecord* err = data.load(CString(file.string().c_str())))
    {
        std::cerr << file.string() << ": " << imageSetErrorText(err) << "\n";
        return false;
    }
    Look look;
    const double scales[2] = {1.0, 1.75};
    CLinearBitmap bitmap;
    std::vector<std::vector<int32_t>> lines; // fonts: code points per line
    int cellW = 8, cellH = 8, columns = 1, shown = 0;
    bool knob = false;
    int32_t frameFirst = -1;
    std::vector<int32_t> numbers;
    if (isFont)
    {
        const char* const texts[3] = {
            "The quick brown fox jumps over the lazy dog 0123456789",
            ("\xE2\x88\x92"
             "12.5 dB   45.0\xC2\xB0"),
            "\xE2\x88\x86 2.13 ms   \xE2\x80\x9CQuotes\xE2\x80\x9D \xE2\x80\x93 \xE2\x82\xAC \xE2\x84\xA2"};
        for (const char* t : texts)
        {
            std::vector<int32_t> cps;
            // Decodes UTF-8 of up to three bytes, which is all that the texts above use: C3 A9
            // becomes (3 << 6) | 41 = 233. It expects complete sequences, as it does not check the
            // bytes that follow.
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p;)
            {
                int32_t cp = *p++;
                if (cp >= 0xE0)
                    cp = ((cp & 15) << 12) | ((p[0] & 63) << 6) | (p[1] & 63), p += 2;
                else if (cp >= 0xC0)
                    cp = ((cp & 31) << 6) | (p[0] & 63), p += 1;
                cps.push_back(cp);
            }
            lines.push_back(cps);
        }
    }
    else
    {
        for (int32_t i = 0; i < set.imageCount(); ++i)
            if (set.image(i) && set.image(i)->layerCount() > 0)
                numbers.push_back(i);
        knob = set.findRange(CString("KnobTeeth")) != nullptr;
        // Sets whose default range holds the frame pages (eight without a centre) also show a frame of them.
        if (const CImageSetRange* pages = set.findRange(CString(""));
            pages && (pages->last - pages->first == 8 || pages->last - pages->first == 7))
        {
            frameFirst = pages->first;
            // -1 stands for the frame's cell. It must be first, because the thinning below keeps
            // index 0 in any case and the drawing loop looks for the frame at k = 0.
            numbers.insert(numbers.begin(), -1);
        }
        // Long strips show every step'th image.
        const size_t step = std::max<size_t>(1, numbers.size() / 48);
        std::vector<int32_t> kept;
        for (size_t i = 0; i < numbers.size(); i += step)
            kept.push_back(numbers[i]);
        numbers = kept;
        for (int32_t i : numbers)
        {
            if (i < 0)
            {
                // Room for the 96 x 28 frame of drawFrame and a gap of 8.
                cellW = std::max(cellW, 104);
                cellH = std::max(cellH, 36);
                continue;
            }
            const CImageLayer& l = *set.image(i)->layer(0);
            // The first layer's nominal size halved, from layer pixels to 100 % pixels, plus a gap
            // of 8: a layer of 48 needs a cell of 32. One cell size, that of the largest image
            // shown, serves the whole sheet.
            cellW = std::max(cellW, (l.width() + l.widthDelta()) / 2 + 8);
            cellH = std::max(cellH, (l.height() + l.heightDelta()) / 2 + 8);
        }
        shown = int(numbers.size());
        if (knob)
            shown = 7, numbers.assign(7, 0);
        // 2.75 is the sum of the two scales. A cell of 32 counts as 88 pixels, so 13 columns fit
        // into 1200. The lower limit of 1 keeps the divisions by columns valid when a set has
        // nothing to show.
        columns = std::max(1, std::min(shown, 1200 / int(cellW * 2.75)));
    }
    const int rows = isFont ? 3 : (shown + columns - 1) / columns;
    const int width = isFont ? 1400 : int(columns * cellW * 2.75) + 16;
    const int bandH =
        isFont ? int(std::ceil((font.metrics().ascent + font.metrics().descent) * 3 + 8)) : rows * cellH;
    // The 24 are the gap of 8 at the top and one after each of the two bands, as the drawing loop
    // below adds them to top. Two rows of 32 give 176 + 24 = 200.
    const int height = int(std::ceil(bandH * 2.75)) + 24;
    if (CErrorRecord* err = bitmap.resize(width, height, true))
    {
        std::cerr << imageSetErrorText(err) << "\n";
        return false;
    }
    bitmap.fillRect(CPixelRect{0, 0, width, height}, look.panel, 255, 1.0);
    int top = 8;
    for (double scale : scales)
    {
        if (isFont)
        {
            const CFontMetrics& m = font.metrics();
            const double lineH = (m.ascent + m.descent) * scale;
            for (size_t l = 0; l < lines.size(); ++l)
            {
                double pen = 8;
                const int base = top + int(std::lround(m.ascent * scale + double(l) * lineH));
                for (int32_t cp : lines[l])
                {
                    // Characters the font lacks are left out and do not move the pen.
                    if (cp >= set.imageCount() || !set.image(cp))
                        continue;
                    const CImage& g = *set.image(cp);
                    drawImage(bitmap, look, g, scale, int(std::lround(pen)), base, 1);
                    // The pen stays fractional and is rounded only for drawing, so rounding errors
                    // do not add up along the line. An advance of 14 with an inverse scale of 0.5
                    // moves it by 7 at 100 % and by 12.25 at 175 %.
                    pen += g.layer(0)->advance() * g.layer(0)->inverseScale() * scale;
                }
            }
            top += int(std::ceil(lineH * 3)) + 8;
        }
        else
        {
            for (int k = 0; k < shown; ++k)
            {
                const int x = 8 + int((k % columns) * cellW * scale);
                const int row = k / columns;
                const int y = top + int(row * cellH * scale);
                if (k == 0 && frameFirst >= 0)
                    drawFrame(bitmap, look, set, frameFirst, scale, x, y);
                if (knob)
                    drawKnob(bitmap, look, set, double(k) / 6.0, scale, x, y);
                else if (numbers[size_t(k)] >= 0)
                    drawImage(bitmap, look, *set.image(numbers[size_t(k)]), scale, x, y);
            }
            top += int(std::ceil(rows * cellH * scale)) + 8;
        }
    }
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The stride is in bytes and the pixels are 32-bit words, hence the division by 4.
            // Rows may be longer than the width, so the index must not be built from the width.
            const uint32_t p = bitmap.pixels()[size_t(y) * size_t(bitmap.stride()) / 4 + size_t(x)];
            uint8_t* o = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
        }
    writePng(outputFolder / (file.stem().string() + ".png"), width, height, rgb);
    return true;
}

} // namespace

int runImageSet(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& outputFolder)
{
    std::filesystem::create_directories(outputFolder);
    bool ok = true;
    for (const auto& source : sources)
        ok = buildSet(source, outputFolder) && ok;
    // cairo's font caches (text shapes) go with the run.
    cairo_debug_reset_static_data();
    // Runs after cairo has dropped its caches, since these hold fontconfig objects.
    FcFini();
    return ok ? 0 : 1;
}

int runPreview(const std::vector<std::filesystem::path>& files, const std::filesystem::path& outputFolder)
{
    CResourceReader::setFileFallback(true);
    std::filesystem::create_directories(outputFolder);
    bool ok = true;
    // As in runImageSet, a file that fails does not keep the others from being previewed.
    for (const auto& file : files)
        ok = previewFile(file, outputFolder) && ok;
    return ok ? 0 : 1;
}

} // namespace zek::gfxc
