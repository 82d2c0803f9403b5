#!/usr/bin/python3
"""Writes the sample store catalogue (catalogue.json) from the tables below.

The output is deterministic: running the script twice gives the same file.
Usage: make_catalogue.py [OUTPUT]   (default: catalogue.json beside the script)
"""
import json
import os
import random
import sys

CATEGORIES = [
    # id, title, entitle, path
    (1, "办公", "Office", "office"),
    (2, "网络", "Internet", "internet"),
    (3, "影音", "Multimedia", "multimedia"),
    (4, "图形图像", "Graphics", "graphics"),
    (5, "游戏", "Games", "games"),
    (6, "编程开发", "Development", "development"),
    (7, "系统工具", "System", "system"),
    (8, "教育学习", "Education", "education"),
]

# package, Chinese title, English title, category id
APPS = [
    ("zz-textpad", "文本编辑器", "TextPad", 1),
    ("zz-wordmill", "文字处理", "WordMill", 1),
    ("zz-sheetwise", "电子表格", "SheetWise", 1),
    ("zz-slidecraft", "演示文稿", "SlideCraft", 1),
    ("zz-pdfview", "PDF阅读器", "PDF Viewer", 1),
    ("zz-notekeeper", "便签笔记", "NoteKeeper", 1),
    ("zz-mindmap", "思维导图", "MindMap", 1),
    ("zz-calendar", "日程日历", "Calendar", 1),
    ("zz-webfox", "网页浏览器", "WebFox", 2),
    ("zz-mailbird", "邮件客户端", "MailBird", 2),
    ("zz-chatline", "即时通讯", "ChatLine", 2),
    ("zz-ftpdrive", "文件传输", "FTP Drive", 2),
    ("zz-torrentix", "下载工具", "Torrentix", 2),
    ("zz-rssreader", "新闻阅读", "RSS Reader", 2),
    ("zz-remotedesk", "远程桌面", "RemoteDesk", 2),
    ("zz-netmeter", "网络监视", "NetMeter", 2),
    ("zz-musicbox", "音乐播放器", "MusicBox", 3),
    ("zz-videoplay", "视频播放器", "VideoPlay", 3),
    ("zz-soundrec", "录音机", "SoundRec", 3),
    ("zz-clipcut", "视频剪辑", "ClipCut", 3),
    ("zz-radiotune", "网络电台", "RadioTune", 3),
    ("zz-podcatch", "播客", "PodCatch", 3),
    ("zz-screencast", "录屏工具", "ScreenCast", 3),
    ("zz-audiomix", "音频混音", "AudioMix", 3),
    ("zz-paintbrush", "画图", "PaintBrush", 4),
    ("zz-photolab", "照片编辑", "PhotoLab", 4),
    ("zz-vectorpen", "矢量绘图", "VectorPen", 4),
    ("zz-imgview", "看图", "ImgView", 4),
    ("zz-screenshot", "截图工具", "Screenshot", 4),
    ("zz-colorpick", "取色器", "ColorPick", 4),
    ("zz-model3d", "三维建模", "Model3D", 4),
    ("zz-iconforge", "图标制作", "IconForge", 4),
    ("zz-minesweep", "扫雷", "Minesweep", 5),
    ("zz-solitaire", "纸牌", "Solitaire", 5),
    ("zz-chessmate", "国际象棋", "ChessMate", 5),
    ("zz-gomoku", "五子棋", "Gomoku", 5),
    ("zz-tetrix", "俄罗斯方块", "Tetrix", 5),
    ("zz-mahjong", "麻将", "Mahjong", 5),
    ("zz-sudoku", "数独", "Sudoku", 5),
    ("zz-racer", "赛车", "Racer", 5),
    ("zz-codewright", "代码编辑器", "CodeWright", 6),
    ("zz-gitview", "版本管理", "GitView", 6),
    ("zz-dbbrowser", "数据库浏览", "DB Browser", 6),
    ("zz-apitester", "接口测试", "API Tester", 6),
    ("zz-hexedit", "十六进制编辑", "HexEdit", 6),
    ("zz-difftool", "文件比较", "DiffTool", 6),
    ("zz-termplus", "终端", "TermPlus", 6),
    ("zz-uidesigner", "界面设计", "UI Designer", 6),
    ("zz-diskclean", "磁盘清理", "DiskClean", 7),
    ("zz-archiver", "压缩工具", "Archiver", 7),
    ("zz-sysmonitor", "系统监视器", "SysMonitor", 7),
    ("zz-backup", "备份还原", "Backup", 7),
    ("zz-fontmgr", "字体管理", "FontMgr", 7),
    ("zz-partition", "分区工具", "Partition", 7),
    ("zz-bootmaker", "启动盘制作", "BootMaker", 7),
    ("zz-inputpinyin", "拼音输入法", "Pinyin Input", 7),
    ("zz-dictionary", "词典", "Dictionary", 8),
    ("zz-typingtutor", "打字练习", "TypingTutor", 8),
    ("zz-stargazer", "天文馆", "StarGazer", 8),
    ("zz-mathplot", "数学绘图", "MathPlot", 8),
    ("zz-flashcards", "单词卡片", "FlashCards", 8),
    ("zz-periodic", "元素周期表", "Periodic", 8),
    ("zz-geography", "地理探索", "Geography", 8),
    ("zz-codekids", "少儿编程", "CodeKids", 8),
]

# Packages that apps depend on; not listed in the catalogue themselves.
LIBRARIES = [
    {"package": "zz-libcommon", "version": "1.4-1", "depends": []},
    {"package": "zz-libmedia", "version": "2.0-3", "depends": ["zz-libcommon"]},
    {"package": "zz-libgame", "version": "0.9-1", "depends": ["zz-libcommon (>= 1.0)"]},
]

DEPENDS = {
    "zz-musicbox": ["zz-libmedia"],
    "zz-videoplay": ["zz-libmedia"],
    "zz-clipcut": ["zz-libmedia", "zz-videoplay"],
    "zz-audiomix": ["zz-libmedia"],
    "zz-tetrix": ["zz-libgame"],
    "zz-racer": ["zz-libgame"],
    "zz-mahjong": ["zz-libgame"],
    "zz-wordmill": ["zz-libcommon"],
    "zz-sheetwise": ["zz-libcommon"],
}

# Current version and the older versions the repository also carries
# (an installed older version is what an upgrade starts from).
VERSIONS = {
    "zz-textpad": ("2.1.0-1", ["2.0.0-1"]),
    "zz-webfox": ("115.2-1", ["114.0-2"]),
    "zz-musicbox": ("3.4-2", ["3.4-1"]),
    "zz-minesweep": ("1:1.2-1", ["1:1.1-1"]),
    "zz-codewright": ("1.88.0-1", ["1.87.2-1"]),
    "zz-sysmonitor": ("2:0.5-1", ["4.2-1"]),
    "zz-imgview": ("1:4.0-1", []),
    "zz-dictionary": ("5.0.1-1", ["5.0-1"]),
}

DRIVER_CATEGORIES = [
    ("1", "打印机", "打印机驱动"),
    ("2", "显卡", "显卡驱动"),
    ("3", "网卡", "有线与无线网卡驱动"),
    ("4", "扫描仪", "扫描仪驱动"),
]

# package, name, category id, version, older versions
DRIVERS = [
    ("zz-drv-laserjet", "激光打印机驱动 LJ-200", 1, "1.2-1", ["1.1-1"]),
    ("zz-drv-inkjet", "喷墨打印机驱动 IJ-55", 1, "3.0-1", []),
    ("zz-drv-labelprint", "标签打印机驱动", 1, "0.8-2", []),
    ("zz-drv-gfx-alpha", "Alpha 显卡驱动", 2, "470.1-1", ["465.0-1"]),
    ("zz-drv-gfx-beta", "Beta 显卡驱动", 2, "1:22.3-1", []),
    ("zz-drv-gfx-legacy", "旧款显卡驱动", 2, "340.9-1", []),
    ("zz-drv-wifi-n", "无线网卡驱动 N150", 3, "2.4-1", []),
    ("zz-drv-wifi-ac", "无线网卡驱动 AC600", 3, "5.1-1", ["5.0-1"]),
    ("zz-drv-eth-gbe", "千兆网卡驱动", 3, "1.0.7-1", []),
    ("zz-drv-scan-flat", "平板扫描仪驱动", 4, "1.5-1", []),
    ("zz-drv-scan-feed", "馈纸扫描仪驱动", 4, "2.2-1", []),
    ("zz-drv-scan-photo", "照片扫描仪驱动", 4, "0.3-1", []),
]

USERS = [("u1001", "小明"), ("u1002", "lily"), ("u1003", "张伟"), ("u1004", "tester"),
         ("u1005", "王芳"), ("u1006", "kevin")]

COMMENT_TEXTS = [
    "很好用，推荐！", "界面简洁，功能齐全。", "Works great on my laptop.",
    "安装很快，没有问题。", "希望增加更多功能。", "Nice & simple + fast.",
    "偶尔会卡顿，总体不错。", "五星好评", "Could use a dark theme.",
    "比之前的版本稳定多了。", "100% 满意", "还行吧",
]


def app_record(rng, index, package, title, entitle, category):
    cat = CATEGORIES[category - 1]
    cversion, older = VERSIONS.get(package, ("%d.%d-1" % (1 + index % 4, index % 10), []))
    created = 1600000000 + index * 86400 * 7
    downloads = rng.randint(50, 250000)
    raters = rng.randint(0, 900)
    app = {
        "id": str(1000 + index),
        "software": package,
        "title": title,
        "entitle": entitle,
        "categoryId": str(category),
        "categoryName": cat[1],
        "cversion": cversion,
        "olderVersions": older,
        "depends": DEPENDS.get(package, []),
        "description": "%s是一款%s类应用。\n支持中文界面，操作简单。\n第三行说明。" % (title, cat[1]),
        "endescription": "%s is a sample %s application.\nIt has a simple interface." % (
            entitle, cat[2].lower()),
        "language": "中文",
        "enlanguage": "Chinese",
        "size": rng.randint(80, 90000) * 1024,
        "star": rng.randint(0, 10),
        "score": rng.randint(0, raters * 10) if raters else 0,
        "ratercount": raters,
        "downloadedCount": downloads // 10,
        "totalDownloadedCount": downloads,
        "prevDownloadedCount": downloads // 20,
        "totalUninstalledCount": downloads // 50,
        "createdTime": created,
        "checkedTime": str(created + 3600),
        "updownTime": created + 7200,
        "updateLog": "修复若干问题。\n提升稳定性。",
        "updateLogTime": "2024-0%d-1%d" % (1 + index % 9, index % 10),
        "updatedTime2": "2024-0%d-2%d 10:00:00" % (1 + index % 9, index % 10),
        "cmd": "/usr/bin/%s" % package,
        "method": 1 if category == 6 and index % 2 == 0 else 0,
        "status": 1,
        "isPril": index % 3 == 0 and 1 or 0,
        "isLocalSource": 0,
        "isSign": 1 if index % 5 == 0 else 0,
        "signDept": "示例认证中心" if index % 5 == 0 else "",
        "isSys": 1 if package == "zz-inputpinyin" else 0,
        "isUserCheck": 0,
        "auditor": "审核员%d" % (index % 4 + 1),
        "persenter": "sample",
        "origin": "sample-store",
        "verified": "1",
        "protocolName": "GPL-3.0",
        "protocolAddress": "https://licenses.example.invalid/gpl-3.0",
        "pelrandtundleVersion": "",
        "recommend": 1 if index % 7 == 0 else 0,
        "company": "示例软件公司",
        "author": "Sample Author",
        "homepage": "https://%s.example.invalid/" % package,
        "screenshots": 3 if index % 4 else 2,
        "isException": 0,
        "exceptionDesc": "",
    }
    return app


def build():
    rng = random.Random(20240601)
    apps = [app_record(rng, i, *row) for i, row in enumerate(APPS)]
    # One app on the catalogue but taken off the shelf, one with a server notice.
    apps[47]["status"] = 0
    apps[13]["isException"] = 1
    apps[13]["exceptionDesc"] = "该应用在部分机型上存在兼容问题。\n请谨慎安装。"
    ids = [a["id"] for a in apps]
    for i, app in enumerate(apps):
        app["related"] = [ids[(i + k) % len(ids)] for k in (1, 2, 3)]

    comments = {}
    cid = 1
    for i, app in enumerate(apps):
        n = (i * 5) % 13
        lst = []
        for k in range(n):
            user = USERS[(i + k) % len(USERS)]
            lst.append({
                "id": "c%d" % cid,
                "softwareId": app["id"],
                "userId": user[0],
                "username": user[1],
                "content": COMMENT_TEXTS[(i + k) % len(COMMENT_TEXTS)],
                "likeNum": (i * 7 + k * 3) % 40,
                "ip": "10.0.%d.%d" % (i % 250, k + 1),
                "commenttime": "2024-%02d-%02d %02d:%02d:00" % (1 + k % 12, 1 + i % 28, k % 24, i % 60),
                "star": (i + k) % 11,
            })
            cid += 1
        comments[app["id"]] = lst

    groups = [
        # Fixed navigation groups "1" and "2", home sections of type 2, the hot group of type 1.
        {"id": "1", "title": "装机必备", "description": "新电脑必装的应用", "type": "2", "isIndexShow": "1",
         "apps": ["zz-webfox", "zz-wordmill", "zz-musicbox", "zz-inputpinyin", "zz-archiver",
                  "zz-pdfview", "zz-imgview", "zz-videoplay", "zz-chatline"]},
        {"id": "2", "title": "办公必备", "description": "高效办公", "type": "2", "isIndexShow": "1",
         "apps": ["zz-wordmill", "zz-sheetwise", "zz-slidecraft", "zz-pdfview", "zz-mailbird",
                  "zz-calendar", "zz-notekeeper", "zz-mindmap"]},
        {"id": "3", "title": "热门应用", "description": "大家都在用", "type": "1", "isIndexShow": "1",
         "apps": ["zz-webfox", "zz-musicbox", "zz-textpad", "zz-codewright", "zz-screenshot",
                  "zz-minesweep", "zz-chatline", "zz-photolab", "zz-sysmonitor", "zz-dictionary",
                  "zz-videoplay", "zz-tetrix"]},
        {"id": "4", "title": "休闲游戏", "description": "轻松一刻", "type": "2", "isIndexShow": "1",
         "apps": ["zz-minesweep", "zz-solitaire", "zz-gomoku", "zz-tetrix", "zz-sudoku", "zz-mahjong"]},
        {"id": "5", "title": "开发利器", "description": "程序员的工具箱", "type": "2", "isIndexShow": "1",
         "apps": ["zz-codewright", "zz-gitview", "zz-termplus", "zz-difftool", "zz-hexedit", "zz-apitester"]},
        {"id": "6", "title": "学习园地", "description": "寓教于乐", "type": "2", "isIndexShow": "0",
         "apps": ["zz-dictionary", "zz-typingtutor", "zz-stargazer", "zz-mathplot", "zz-codekids"]},
    ]
    custom_groups = [
        {"id": "7", "title": "影音娱乐", "description": "看片听歌", "type": "3", "isIndexShow": "0",
         "apps": ["zz-musicbox", "zz-videoplay", "zz-radiotune", "zz-podcatch", "zz-clipcut"]},
        {"id": "8", "title": "设计工具", "description": "创意设计", "type": "3", "isIndexShow": "0",
         "apps": ["zz-paintbrush", "zz-photolab", "zz-vectorpen", "zz-model3d", "zz-iconforge"]},
    ]
    by_pkg = {a["software"]: a["id"] for a in apps}
    for g in groups + custom_groups:
        g["apps"] = [by_pkg[p] for p in g["apps"]]
        g["status"] = 1
        g["createdTime"] = 1650000000 + int(g["id"]) * 1000

    adverts = [{"id": "a%d" % (k + 1), "softwareId": by_pkg[p], "orderno": k + 1, "status": "1"}
               for k, p in enumerate(["zz-webfox", "zz-photolab", "zz-codewright", "zz-racer"])]
    recommend = [
        {"type": "1", "typeName": "新品上架", "apps": [by_pkg[p] for p in
                                                    ["zz-mindmap", "zz-screencast", "zz-apitester", "zz-stargazer"]]},
        {"type": "2", "typeName": "热门游戏", "apps": [by_pkg[p] for p in
                                                    ["zz-chessmate", "zz-racer", "zz-mahjong", "zz-tetrix"]]},
    ]
    hot_apps = [by_pkg[p] for p in ["zz-webfox", "zz-musicbox", "zz-textpad", "zz-codewright",
                                     "zz-minesweep", "zz-photolab", "zz-chatline", "zz-archiver"]]

    drivers = []
    for k, (pkg, name, cat, version, older) in enumerate(DRIVERS):
        drivers.append({
            "id": str(500 + k), "packageName": pkg, "driveName": name, "categoryId": cat,
            "categoryName": DRIVER_CATEGORIES[cat - 1][1], "version": version, "olderVersions": older,
            "descript": "%s，适用于常见型号。\n安装后重新启动生效。" % name,
            "star": (k * 3) % 11, "size": 200 * 1024 + k * 51200, "model": "ZZ-%03d" % (k + 1),
            "company": "示例硬件公司", "pril": "1", "createDate": "2023-1%d-01" % (k % 3),
            "createTime": 1680000000 + k * 86400, "authTime": 1690000000 + k * 86400,
            "certNo": "CERT-%04d" % (k + 1), "totalDownloadedCount": 100 + k * 37,
        })

    return {
        "dataVersion": 3,
        "storeVersion": {"version": "2.0.0-1", "id": "12", "createdtime": "2024-06-01 09:00:00",
                         "content": "1. 新增驱动专区。\n2. 修复若干问题。"},
        "categories": [{"id": str(c[0]), "title": c[1], "entitle": c[2], "path": c[3],
                        "createdTime": 1600000000 + c[0], "modifiedTime": 1700000000 + c[0]}
                       for c in CATEGORIES],
        "apps": apps,
        "libraries": LIBRARIES,
        "groups": groups,
        "customGroups": custom_groups,
        "adverts": adverts,
        "recommend": recommend,
        "hotApps": hot_apps,
        "comments": comments,
        "driverCategories": [{"id": d[0], "name": d[1], "description": d[2], "showSeq": d[0],
                              "createdDate": "2023-01-0%s" % d[0]} for d in DRIVER_CATEGORIES],
        "drivers": drivers,
        "user": {"userId": "u1001", "username": "小明", "token": "sample-token"},
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "catalogue.json")
    with open(out, "w", encoding="utf-8") as f:
        json.dump(build(), f, ensure_ascii=False, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
