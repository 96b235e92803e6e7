#include "observation/app_identities/identities.hpp"

#include <cstdlib>
#include <set>

#include "base/json.hpp"
#include "base/log.hpp"

namespace wynd::app_identities {
namespace {

using base::json::Json;
using base::json::RecordRule;
using base::json::Undeclared;

constexpr std::string_view kDocument = R"json({
  "connections": {
    "marlo": {"label": "MARLO", "browser": "prefix"},
    "arena": {"label": "Are.na"},
    "canva": {"label": "Canva", "browser": "suffix"},
    "figma": {
      "label": "Figma",
      "bundleIds": ["com.figma.Desktop", "com.figma.DesktopBeta"],
      "links": [
        {"web": "https://www.figma.com/design/", "macos": "figma://design/"},
        {"web": "https://www.figma.com/file/", "macos": "figma://file/"},
        {"web": "https://www.figma.com/board/", "macos": "figma://board/"},
        {"web": "https://www.figma.com/slides/", "macos": "figma://slides/"}
      ],
      "browser": "suffix",
      "names": ["Figma Beta"]
    },
    "granola": {"label": "Granola", "bundleIds": ["com.granola.app"], "browser": "suffix"},
    "jitter": {"label": "Jitter", "browser": "suffix"},
    "linear": {"label": "Linear", "bundleIds": ["com.linear"], "browser": "suffix"},
    "notion": {
      "label": "Notion",
      "bundleIds": ["notion.id"],
      "links": [{"web": "https://www.notion.so/", "macos": "notion://www.notion.so/"}],
      "browser": "suffix"
    },
    "savee": {"label": "Savee", "browser": "suffix"},
    "paper": {
      "label": "Paper",
      "bundleIds": ["com.todesktop.2601167vjw8xe"],
      "links": [{"web": "https://app.paper.design/file/", "macos": "paper://file/", "linux": "paper://file/"}],
      "desktopIds": ["paper-desktop"]
    },
    "affinity": {"label": "Affinity", "bundleIds": ["com.canva.affinity"]},
    "blender": {
      "label": "Blender",
      "bundleIds": ["org.blenderfoundation.blender"],
      "desktopIds": ["org.blender.Blender", "blender", "blender_blender"]
    },
    "unity": {"label": "Unity", "bundleIds": ["com.unity3d.UnityEditor5.x"]},
    "unreal-engine": {
      "label": "Unreal Engine",
      "bundleIds": ["com.epicgames.UnrealEditor"],
      "macosPaths": ["/Users/Shared/Epic Games/UE_5.*/Engine/Binaries/Mac/UnrealEditor.app"],
      "names": ["UnrealEditor"]
    },
    "photoshop": {"label": "Photoshop", "bundleIds": ["com.adobe.Photoshop"]},
    "illustrator": {"label": "Illustrator", "bundleIds": ["com.adobe.illustrator"]},
    "indesign": {"label": "InDesign", "bundleIds": ["com.adobe.InDesign"]},
    "glyphs": {"label": "Glyphs", "bundleIds": ["com.GeorgSeifert.Glyphs3"]},
    "after-effects": {"label": "After Effects", "bundleIds": ["com.adobe.AfterEffects.application"]},
    "davinci-resolve": {"label": "DaVinci Resolve", "bundleIds": ["com.blackmagic-design.DaVinciResolve"]},
    "premiere": {
      "label": "Premiere Pro",
      "bundleIds": ["com.adobe.PremierePro.27", "com.adobe.PremierePro.26", "com.adobe.PremierePro.25"],
      "names": ["Adobe Premiere Pro 2027", "Adobe Premiere Pro 2026", "Adobe Premiere Pro 2025"]
    }
  },
  "browsers": [
    {"bundleIds": ["com.google.Chrome", "com.google.Chrome.canary"], "names": ["Google Chrome", "Google Chrome Canary"]},
    {"bundleIds": ["org.chromium.Chromium"], "names": ["Chromium"]},
    {"bundleIds": ["com.apple.Safari"], "names": ["Safari"]},
    {"bundleIds": ["com.microsoft.edgemac"], "names": ["Microsoft Edge"]},
    {"bundleIds": ["org.mozilla.firefox"], "names": ["Firefox"]},
    {"bundleIds": ["com.brave.Browser"], "names": ["Brave Browser", "Brave"]},
    {"bundleIds": ["company.thebrowser.Browser"], "names": ["Arc"]},
    {"bundleIds": ["com.operasoftware.Opera"], "names": ["Opera"]}
  ]
}
)json";

// JSON pointer escaping of one member name.
std::string pointer_part(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

Result<std::string> catalogue_text(const Json& record, const char* name, std::string_view where) {
    auto found = record.find(name);
    if (found == record.end()) return base::fail(std::string(where) + " lacks \"" + name + "\".");
    if (!found->is_string()) return base::fail(std::string(where) + "'s \"" + name + "\" is not a text.");
    return found->get<std::string>();
}

Result<std::optional<std::string>> catalogue_optional_text(const Json& record, const char* name, std::string_view where) {
    if (!record.contains(name)) return std::optional<std::string>{};
    auto read = catalogue_text(record, name, where);
    if (!read) return std::unexpected(read.error());
    return std::optional<std::string>(std::move(*read));
}

// A list of texts; absent is empty unless `required`.
Result<std::vector<std::string>> catalogue_texts(const Json& record, const char* name, std::string_view where, bool required) {
    auto found = record.find(name);
    if (found == record.end()) {
        if (required) return base::fail(std::string(where) + " lacks \"" + name + "\".");
        return std::vector<std::string>{};
    }
    if (!found->is_array()) return base::fail(std::string(where) + "'s \"" + name + "\" is not a list.");
    std::vector<std::string> out;
    for (const auto& item : *found) {
        if (!item.is_string()) return base::fail(std::string(where) + "'s \"" + name + "\" holds a non-text.");
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

std::string_view catalogue_document() { return kDocument; }

Result<Identities> read_identities(std::string_view document) {
    auto read = base::json::parse_tracked(document);
    if (!read) return std::unexpected(read.error());
    static const RecordRule top{{"connections", "browsers"}, Undeclared::ignore};
    if (auto checked = base::json::check_record(*read, "", top); !checked) return std::unexpected(checked.error());
    const Json& root = read->value;
    auto connections = root.find("connections");
    if (connections == root.end() || !connections->is_object())
        return base::fail("The catalogue lacks its \"connections\" object.");
    auto browsers = root.find("browsers");
    if (browsers == root.end() || !browsers->is_array()) return base::fail("The catalogue lacks its \"browsers\" list.");

    static const RecordRule connection_rule{{"label", "bundleIds", "links"}, Undeclared::ignore};
    static const RecordRule link_rule{{"web", "macos", "linux"}, Undeclared::ignore};
    static const RecordRule browser_rule{{"bundleIds"}, Undeclared::ignore};
    Identities identities;
    for (const auto& [key, record] : connections->items()) {
        const std::string pointer = "/connections/" + pointer_part(key);
        const std::string where = "The catalogue entry \"" + key + "\"";
        if (auto checked = base::json::check_record(*read, pointer, record, connection_rule); !checked)
            return std::unexpected(checked.error());
        CatalogIdentity identity;
        auto label = catalogue_text(record, "label", where);
        if (!label) return std::unexpected(label.error());
        identity.label = std::move(*label);
        auto ids = catalogue_texts(record, "bundleIds", where, false);
        if (!ids) return std::unexpected(ids.error());
        identity.bundle_ids = std::move(*ids);
        if (auto links = record.find("links"); links != record.end()) {
            if (!links->is_array()) return base::fail(where + "'s \"links\" is not a list.");
            for (std::size_t i = 0; i < links->size(); ++i) {
                const Json& link = (*links)[i];
                if (auto checked = base::json::check_record(*read, pointer + "/links/" + std::to_string(i), link,
                                                            link_rule);
                    !checked)
                    return std::unexpected(checked.error());
                AppLink read_link;
                auto web = catalogue_text(link, "web", where + "'s link");
                if (!web) return std::unexpected(web.error());
                read_link.web = std::move(*web);
                auto macos = catalogue_optional_text(link, "macos", where + "'s link");
                if (!macos) return std::unexpected(macos.error());
                read_link.macos = std::move(*macos);
                auto linux_prefix = catalogue_optional_text(link, "linux", where + "'s link");
                if (!linux_prefix) return std::unexpected(linux_prefix.error());
                read_link.on_linux = std::move(*linux_prefix);
                identity.links.push_back(std::move(read_link));
            }
        }
        identities.connections.insert_or_assign(key, std::move(identity));
    }
    for (std::size_t i = 0; i < browsers->size(); ++i) {
        const Json& record = (*browsers)[i];
        if (auto checked = base::json::check_record(*read, "/browsers/" + std::to_string(i), record, browser_rule);
            !checked)
            return std::unexpected(checked.error());
        auto ids = catalogue_texts(record, "bundleIds", "A catalogue browser", true);
        if (!ids) return std::unexpected(ids.error());
        identities.browsers.push_back({std::move(*ids)});
    }
    return identities;
}

Identities read_or_stop(std::string_view document) {
    auto read = read_identities(document);
    if (!read) {
        base::write_stderr("The outside-application catalogue must be valid JSON: " + read.error() + "\n");
        std::abort();
    }
    return std::move(*read);
}

const Identities& identities() {
    static const Identities catalogue = read_or_stop(kDocument);
    return catalogue;
}

std::vector<std::string> catalogue_bundle_ids() { return catalogue_bundle_ids(identities()); }

std::vector<std::string> catalogue_bundle_ids(const Identities& catalogue) {
    std::set<std::string> all;
    for (const auto& [key, identity] : catalogue.connections)
        all.insert(identity.bundle_ids.begin(), identity.bundle_ids.end());
    return {all.begin(), all.end()};
}

}  // namespace wynd::app_identities
