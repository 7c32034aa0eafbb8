#!/usr/bin/env python3
"""Writes the built-in templates of the small tool panels: tips, bubble tips, the quit,
reconnection and settings dialogs, the announcement band, the achievement tips and the guide
overlay.

Run from anywhere: python3 content/builtin/ConstUI/make_tool_panels.py
The panel manager takes a tool panel from its bundle first and falls back to these.
"""

import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def rect(amin=(0.5, 0.5), amax=None, size=(0, 0), pos=(0, 0), pivot=None):
    t = {"type": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax or amin),
         "sizeDelta": list(size), "anchoredPosition": list(pos)}
    if pivot:
        t["pivot"] = list(pivot)
    return t


FULL = dict(amin=(0, 0), amax=(1, 1))


def node(name, transform, components=None, children=None, active=True):
    n = {"name": name, "layer": "UI", "transform": transform}
    if not active:
        n["active"] = False
    if components:
        n["components"] = components
    if children:
        n["children"] = children
    return n


def image(color, ray=False):
    return {"type": "Image", "fields": {"color": list(color), "raycastTarget": ray}}


def text(value, size=28, color=(1, 1, 1, 1), align="MiddleCenter"):
    return {"type": "Text", "fields": {"text": value, "fontSize": size, "alignment": align,
                                        "color": list(color), "raycastTarget": False}}


def label(name, value, fsize=28, color=(1, 1, 1, 1), align="MiddleCenter", **r):
    return node(name, rect(**(r or FULL)), [text(value, fsize, color, align)])


def button(name, caption, pos, color=(0.86, 0.6, 0.22, 1), size=(220, 76)):
    # "&" marks the texts a language file may replace.
    return node(name, rect(size=size, pos=pos), [image(color, True), {"type": "Button"}],
                [label("&" + name.lstrip("@") + "_Label", caption, 30)])


def ref(path, component=None):
    r = {"path": path}
    if component:
        r["component"] = component
    return r


def panel(name, components, children):
    return node(name, rect(**FULL), components, children)


# ---- ToolTips: three slots in "Container", an event tip ------------------------------------
def tip_slot(i):
    dark = (0.05, 0.05, 0.08, 0.78)
    return node(str(i), rect(size=(600, 70), pos=(0, -80 * (i - 1))), [{"type": "CanvasGroup"}], [
        node("type1", rect(size=(600, 70)), None, [
            node("Background", rect(size=(600, 70)), [image(dark)], [label("Text", "", 28)])]),
        node("type2", rect(size=(600, 70)), None, [
            node("Quality", rect(amin=(0, 0.5), size=(60, 60), pos=(40, 0)), [image((1, 0.85, 0.4, 1))], [
                node("Icon", rect(size=(52, 52)), [image((1, 1, 1, 1))])]),
            label("Text", "", 28, amin=(0.5, 0.5), size=(480, 70), pos=(40, 0))]),
        node("type3", rect(size=(600, 70)), None, [
            node("Background", rect(size=(600, 70)), [image(dark)], [label("Text", "", 28)])]),
    ], active=False)


tool_tips = panel("ToolTips", [{"type": "ToolTips"}], [
    node("Container", rect(size=(600, 400), pos=(0, 300)), None, [tip_slot(i) for i in (1, 2, 3)]),
    node("EventTip", rect(size=(640, 90), pos=(0, 120)), None, [
        node("1", rect(size=(640, 90)), [{"type": "CanvasGroup"}], [
            node("Background", rect(size=(640, 90)), [image((0.35, 0.08, 0.06, 1))],
                 [label("Text", "", 32, (1, 0.9, 0.6, 1))])], active=False)]),
])


# ---- Tools_BubbleTips: skill, buff, ground, property boxes and the speech bubble -----------
box = (0.08, 0.09, 0.13, 0.92)
pips = [node(str(i), rect(amin=(0, 0.5), size=(16, 16), pos=(20 + 22 * i, 0)), [image((0.3, 0.7, 1, 1))])
        for i in range(10)]
arrows = [node("Arrow%d" % i, rect(size=(40, 24)), [image((1, 1, 1, 0.95))], active=False) for i in range(4)]
bubble_tips = panel("Tools_BubbleTips", [{
    "type": "BubbleTipsHelper",
    "fields": {
        "skillObj": ref("skillObj"), "skillIcon": ref("skillObj/Icon", "Image"),
        "skillText": ref("skillObj/Text", "Text"), "skillName": ref("skillObj/Name", "Text"),
        "costNode": ref("skillObj/Cost"),
        "buffObj": ref("buffObj"), "buffMemberIcon": ref("buffObj/MemberIcon", "Image"),
        "buffStypeIcon": ref("buffObj/StyleIcon", "Image"), "buffTypeIcon": ref("buffObj/TypeObj/TypeIcon", "Image"),
        "buffText": ref("buffObj/Text", "Text"), "buffTypeObj": ref("buffObj/TypeObj"),
        "groundObject": ref("groundObject"), "groundObjectMoveAble": ref("groundObject/Box", "RectTransform"),
        "goundIntroText": ref("groundObject/Box/Text", "Text"),
        "propertyObject": ref("propertyObject"), "propertyObjectAble": ref("propertyObject/propertyObjectAble", "RectTransform"),
        "propertyText": ref("propertyObject/propertyObjectAble/propertyText", "Text"),
        "talkObject": ref("TalkInfo"), "talkTextBG": ref("TalkInfo/talkTextBG", "RectTransform"),
        "talkText": ref("TalkInfo/talkTextBG/talkText", "Text"),
    }}], [
    node("skillObj", rect(size=(460, 200)), [image(box)], [
        node("Icon", rect(amin=(0, 1), size=(72, 72), pos=(56, -56)), [image((1, 1, 1, 1))]),
        label("Name", "", 30, (1, 0.85, 0.4, 1), "MiddleLeft", amin=(0, 1), size=(300, 40), pos=(250, -36)),
        node("Cost", rect(amin=(0, 1), size=(240, 20), pos=(220, -76)), None, pips),
        label("Text", "", 24, (1, 1, 1, 1), "UpperLeft", amin=(0.5, 0), size=(420, 96), pos=(0, 56)),
    ], active=False),
    node("buffObj", rect(size=(420, 160)), [image(box)], [
        node("MemberIcon", rect(amin=(0, 1), size=(56, 56), pos=(44, -44)), [image((1, 1, 1, 1))]),
        node("StyleIcon", rect(amin=(0, 1), size=(40, 40), pos=(110, -44)), [image((1, 1, 1, 1))]),
        node("TypeObj", rect(amin=(0, 1), size=(40, 40), pos=(160, -44)), None, [
            node("TypeIcon", rect(size=(40, 40)), [image((1, 1, 1, 1))])]),
        label("Text", "", 24, (1, 1, 1, 1), "UpperLeft", amin=(0.5, 0), size=(380, 70), pos=(0, 45)),
    ], active=False),
    node("groundObject", rect(**FULL), None, [
        node("Box", rect(size=(360, 120), pivot=(0.5, 0)), [image(box)], [label("Text", "", 24)])], active=False),
    node("propertyObject", rect(**FULL), None, [
        node("propertyObjectAble", rect(size=(400, 120), pivot=(0.5, 0)), [image(box)], [
            label("propertyText", "", 24)])], active=False),
    node("TalkInfo", rect(**FULL), [image((0, 0, 0, 0), True), {"type": "CanvasGroup"}], [
        node("talkTextBG", rect(size=(680, 150)), [image((1, 1, 1, 0.95), True)], [
            label("talkText", "", 28, (0.1, 0.1, 0.1, 1), amin=(0.5, 0.5), size=(560, 90))]),
    ] + arrows, active=False),
])


# ---- The dialogs ---------------------------------------------------------------------------
def dialog_frame(title):
    return node("bg", rect(**FULL), [image((0, 0, 0, 0.55), True)], [
        node("Panel", rect(size=(560, 360)), [image((0.24, 0.27, 0.36, 1), True)], [
            label("&Title", title, 30, (0.96, 0.78, 0.4, 1), amin=(0.5, 1), size=(500, 60), pos=(0, -40))])])


quit_dialog = panel("Tools_Quit", [image((0, 0, 0, 0), False), {"type": "QuitGame"}, {"type": "LanguageHelper"}], [
    dialog_frame("提示"),
    label("Text", "是否确定退出游戏？", 28, amin=(0.5, 0.5), size=(500, 120), pos=(0, 30)),
    button("@Btn_quxiao", "取消", (-130, -100), (0.42, 0.44, 0.5, 1)),
    button("@Btn_chongxinlianjie", "确定", (130, -100)),
    button("Btn_MustLeave", "退出游戏", (0, -100)),
])

reconnection = panel("Tools_Reconnection", [{"type": "Reconnection"}, {"type": "LanguageHelper"}], [
    node("mask", rect(**FULL), [image((0, 0, 0, 0.3), True)]),
    dialog_frame("网络连接中断"),
    label("&Text", "与服务器的连接已断开，请选择重新登录或重新连接。", 26, amin=(0.5, 0.5), size=(500, 120), pos=(0, 30)),
    button("@Btn_quxiao", "重新连接", (-130, -100), (0.42, 0.44, 0.5, 1)),
    button("@Btn_chongxinlianjie", "重新登录", (130, -100)),
])


def slider(name, caption, y):
    return node(name, rect(size=(400, 40), pos=(40, y)), [
        # Paths in fields start at the template's root.
        {"type": "Slider", "fields": {"fillRect": ref("container/%s/Fill Area/Fill" % name, "RectTransform"),
                                      "handleRect": ref("container/%s/Handle Slide Area/Handle" % name, "RectTransform")}}], [
        label("&" + name + "_Caption", caption, 26, align="MiddleRight", amin=(0, 0.5), size=(160, 40), pos=(-100, 0)),
        node("Background", rect(amin=(0, 0.25), amax=(1, 0.75)), [image((0.3, 0.32, 0.38, 1), True)]),
        node("Fill Area", rect(amin=(0, 0.25), amax=(1, 0.75)), None, [
            node("Fill", rect(amin=(0, 0), amax=(1, 1)), [image((0.86, 0.6, 0.22, 1))])]),
        node("Handle Slide Area", rect(amin=(0, 0), amax=(1, 1)), None, [
            node("Handle", rect(amin=(0, 0), amax=(0, 1), size=(30, 0)), [image((1, 1, 1, 1), True)])]),
    ])


system_setting = panel("Tools_SystemSetting", [{"type": "SystemSetting"}, {"type": "LanguageHelper"}], [
    node("container", rect(**FULL), [image((0, 0, 0, 0.55), True)], [
        node("Panel", rect(size=(620, 640)), [image((0.24, 0.27, 0.36, 1), True)], [
            label("&Title", "系统设置", 32, (0.96, 0.78, 0.4, 1), amin=(0.5, 1), size=(500, 60), pos=(0, -44))]),
        slider("bgmSlider", "音乐", 150),
        slider("musicSlider", "音效", 60),
        button("BtnRestartApp", "重新启动", (0, -50), (0.42, 0.44, 0.5, 1), (260, 76)),
        node("@banner", rect(size=(520, 90), pos=(0, -160)), [image((0.25, 0.3, 0.45, 1), True), {"type": "Button"}],
             [label("&banner_Label", "官方网站", 26)]),
        label("@banbenID", "", 22, (0.8, 0.8, 0.8, 1), amin=(0.5, 0.5), size=(500, 40), pos=(0, -250)),
        button("BtnClose", "关闭", (250, 270), (0.6, 0.25, 0.22, 1), (90, 60)),
    ]),
])

announces = panel("Tools_Announces", [{"type": "Announces", "fields": {
    "bg": ref("bg"), "text": ref("bg/text")}}], [
    node("bg", rect(amin=(0.5, 1), size=(720, 50), pos=(0, -200), pivot=(0.5, 0.5)),
         [image((0.09411765, 0.047058824, 0.047058824, 0)), {"type": "RectMask2D"}], [
        node("text", rect(amin=(0, 0.5), size=(10, 50), pivot=(0, 0.5)),
             [text("", 28, (1, 0.92, 0.7, 1), "MiddleLeft")])]),
])


def chengjiu_slot(n):
    return node("@Win_Chengjiu_%d" % n, rect(amin=(1, 1), size=(320, 90), pos=(-180, -60 - 100 * (n - 1))),
                [image((0.1, 0.1, 0.14, 0.9)), {"type": "CanvasGroup"}], [
        node("ChengjiuImage_%d" % n, rect(amin=(0, 0.5), size=(70, 70), pos=(50, 0)), [image((1, 0.85, 0.4, 1))], [
            node("@Chengjiu_Icon_%d" % n, rect(size=(60, 60)), [image((1, 1, 1, 1))])]),
        label("@Text_chengjiuName_%d" % n, "", 26, (1, 0.9, 0.6, 1), "MiddleLeft",
              amin=(0, 0.5), size=(220, 70), pos=(200, 0)),
    ], active=False)


chengjiu = panel("Tools_ChengjiuTips", [{"type": "ChengjiuTipHelper"}], [chengjiu_slot(n) for n in (1, 2, 3)])


# ---- Tools_GuideUI: the guide overlay ---------------------------------------------------------
# The mask darkens the screen except the guide area (a child of the mask, so the scripts' anchored
# positions are from the screen's centre); the area's own image is a faint highlight.
guide_ui = panel("Tools_GuideUI", [{"type": "GuideHelper", "fields": {
    "guideMask": ref("guideMask", "GuideHighlightMask"), "guideArea": ref("guideMask/guideArea", "Image"),
    "guideAreaAnimation": ref("guideMask/guideAreaAnimation", "Image"),
    "guideTextBG": ref("guideTextBG"), "guideText": ref("guideTextBG/guideText", "Text"),
    "guideButton": ref("guideButton"), "picture": ref("picture", "Image"),
    "guideTriggerArea": ref("guideTriggerArea"),
}}, {"type": "LanguageHelper"}], [
    node("guideMask", rect(**FULL), [{"type": "GuideHighlightMask", "fields": {
        "color": [0, 0, 0, 0.7], "raycastTarget": True, "guideArea": ref("guideMask/guideArea", "RectTransform")}}], [
        node("guideArea", rect(size=(0, 0)), [image((1, 0.85, 0.3, 0.18))], active=False),
        node("guideAreaAnimation", rect(size=(0, 0)), [image((1, 0.85, 0.3, 0.45))], active=False),
    ], active=False),
    node("guideTriggerArea", rect(**FULL), [image((0, 0, 0, 0), True), {"type": "Button"}], active=False),
    node("guideTextBG", rect(size=(440, 120)), [image((0.98, 0.95, 0.86, 1))], [
        label("guideText", "", 28, (0.16, 0.11, 0.06, 1), amin=(0, 0), amax=(1, 1), size=(-40, -20))], active=False),
    node("picture", rect(size=(120, 120)), [image((1, 1, 1, 1))], active=False),
    dict(button("guideButton", "下一步", (0, 0), size=(200, 72)), active=False),
])


# English texts of the dialogs. The client reads "Data/language_ui_config/<panel>"; copy these
# files one folder up to switch the built-in dialogs to English.
ENGLISH = {
    "Tools_Quit": {"&Title": "Notice", "&Btn_quxiao_Label": "Cancel", "&Btn_chongxinlianjie_Label": "Quit",
                   "&Btn_MustLeave_Label": "Quit game"},
    "Tools_Reconnection": {"&Title": "Connection lost", "&Text": "The connection to the server was lost. Log in again or reconnect.",
                           "&Btn_quxiao_Label": "Reconnect", "&Btn_chongxinlianjie_Label": "Log in again"},
    "Tools_SystemSetting": {"&Title": "Settings", "&bgmSlider_Caption": "Music", "&musicSlider_Caption": "Effects",
                            "&BtnRestartApp_Label": "Restart", "&banner_Label": "Our website", "&BtnClose_Label": "Close"},
    "Tools_GuideUI": {"&guideButton_Label": "Next"},
}


def main():
    en = os.path.join(HERE, "..", "Data", "language_ui_config", "en")
    os.makedirs(en, exist_ok=True)
    for panel_name, texts in ENGLISH.items():
        with open(os.path.join(en, panel_name + ".json"), "w", encoding="utf-8") as f:
            json.dump({"languageDatas": [{"bindName": k, "bindText": v} for k, v in texts.items()]}, f,
                      ensure_ascii=False, indent=1)
            f.write("\n")
    for t in (tool_tips, bubble_tips, quit_dialog, reconnection, system_setting, announces, chengjiu, guide_ui):
        path = os.path.join(HERE, t["name"] + ".template.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(t, f, ensure_ascii=False, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
