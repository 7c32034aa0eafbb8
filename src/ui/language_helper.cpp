/*
 * Replaces a panel's widget texts with those of its language file. Apply finds the file by the
 * panel's name, parses it into languageData, maps the marked descendants by name and then sets the
 * text of each listed one. Problems are logged and the template's texts stay.
 */
#include "ui/language_helper.h"

#include <nlohmann/json.hpp>

#include "base/util.h"
#include "engine/assets/builtin_resources.h"
#include "engine/ui/graphic.h"

namespace {

// Seven characters long, which is the 7 that Apply cuts off.
constexpr const char* kClone = "(Clone)";

// Visits the descendants of o but not o itself, depth first. Of several objects with the same
// marked name, the first one met is kept.
void Collect(ash::SceneObject* o, std::map<std::string, ash::Handle<ash::SceneObject>>& map) {
    for (int i = 0; i < o->childCount(); ++i) {
        ash::SceneObject* c = o->GetChild(i);
        const std::string& name = c->GetName();
        if (name.find('&') != std::string::npos) {
            if (map.count(name))
                Ashframe::Util::Log("重复的名字：" + name);
            else
                map[name] = c;
        }
        Collect(c, map);
    }
}

}  // namespace

void LanguageHelper::Apply() {
    std::string name = sceneObject()->GetName();
    auto& builtin = ash::BuiltinResources::Instance();
    std::optional<std::string> file = builtin.ReadText(kFolder + name);
    // A fresh copy may still carry the engine's suffix: "Bag(Clone)" has 10 characters, and
    // dropping 7 gives "Bag".
    if (!file && name.size() >= 7 && name.find(kClone) != std::string::npos) {
        const std::string shortName = name.substr(0, name.size() - 7);
        Ashframe::Util::Log(shortName);
        file = builtin.ReadText(kFolder + shortName);
        Ashframe::Util::LogError("LanguageHelper ran on " + name + " before the panel got its name");
        name = shortName;
    }
    if (!file) {
        Ashframe::Util::Log("界面 <color=#ff0000>" + name + "</color> 还没有配置语言版本文件，将使用ui默认的文字。");
        return;
    }
    languageData.languageDatas.clear();
    // With exceptions turned off, broken JSON gives a discarded value that is not an object, so
    // the list stays empty and the check below reports it.
    const nlohmann::json j = nlohmann::json::parse(*file, nullptr, false);
    if (j.is_object())
        if (auto it = j.find("languageDatas"); it != j.end() && it->is_array())
            for (const auto& item : *it)
                if (item.is_object())
                    languageData.languageDatas.push_back(
                        {item.value("bindName", std::string()), item.value("bindText", std::string())});
    if (languageData.languageDatas.empty()) {
        Ashframe::Util::Log("解析错误。");
        return;
    }
    // Set once the file has entries, even if some of them match no widget.
    isOk = true;
    useObjMap.clear();
    Collect(sceneObject(), useObjMap);
    for (const LanguageItem& item : languageData.languageDatas) {
        auto it = useObjMap.find(item.bindName);
        if (it == useObjMap.end() || !it->second.Get()) {
            Ashframe::Util::Log("配置表配置了配置了一个ui里面不存在的名字:" + item.bindName);
            continue;
        }
        if (auto* text = it->second.Get()->GetComponent<ash::Text>())
            text->text = item.bindText;
        else
            Ashframe::Util::Log("配置表配置了  " + item.bindName + "  但是ui里面没有这个名字");
    }
}
