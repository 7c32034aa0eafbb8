#pragma once
// UI localisation: the component on a panel's root that, when the panel is created, replaces the
// texts of its widgets marked with "&" in their names by the texts of the panel's language file,
// the built-in JSON text resource "Data/language_ui_config/<panel name>":
//   {"languageDatas": [{"bindName": "&title", "bindText": "Bag"}, ...]}
// Panels without a file keep their template's texts. Main thread only.

#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

class LanguageHelper : public ash::Behaviour {
    ASH_COMPONENT(LanguageHelper)
public:
    struct LanguageItem {
        std::string bindName;
        std::string bindText;
    };
    struct LanguageData {
        std::vector<LanguageItem> languageDatas;
    };
    /// The folder of the language files among the built-in resources.
    static constexpr const char* kFolder = "Data/language_ui_config/";

    std::map<std::string, ash::Handle<ash::SceneObject>> useObjMap;
    LanguageData languageData;
    /// A language file was applied.
    bool isOk = false;

    /// Applies the panel's language file (run by Awake).
    void Apply();
    void Awake() override { Apply(); }
};
