/*
 * Holds two constant tables that pair picture names with the emoji they are drawn from: one for
 * the emoticons themselves, one for the icons of their tabs. There is no logic here; code that
 * includes the header walks the tables, builds a path from the name fields and draws the code
 * point. The tables are not linked by any field, so a change of folder or theme in one has to be
 * carried over to the other by hand. Adding a picture takes just a new row, since the array
 * lengths are deduced from the rows.
 */
#pragma once
// The shipped emoticons: data/Emotions/<folder>/<name>.png, each drawn from one
// emoji of the colour emoji font. File names are unique across all folders,
// because the client's catalogue is keyed by the file name alone.

struct EmoticonSpec {
    // The directory part of the path: a row with "mr" and "smile" stands for
    // data/Emotions/mr/smile.png. Folder and name are both plain C strings in adjacent positions,
    // so swapping them in a row still compiles and gives a wrong path. The strings are literals,
    // valid for the whole run and not to be freed.
    const char* folder;
    const char* name;   // file base name; the file is <name>.png
    // Exactly one Unicode code point. Emoji built from several, such as flags, skin tones or
    // joined families, do not fit, and neither does a variation selector. Characters like U+2764
    // or U+2600, which Unicode shows as text by default, therefore depend on being drawn with the
    // emoji font.
    char32_t emoji;
};

// One emoji per emoticon tab icon (skin/image/e1 .. e8), by tab icon name.
struct TabIconSpec {
    // The bare icon name without directory or extension: "e1" belongs to skin/image/e1. It is the
    // key of the row, so it should occur once.
    const char* tabIcon;
    // Again a single code point, with the same limits as an emoticon's, so both kinds of picture
    // can be drawn in the same way.
    char32_t emoji;
};

// Each tab shows an emoji that also occurs in one of the folders below, but not in the order of
// those folders: e1 matches mr, e2 ppb, e3 yct, e4 tsj, e5 hz, e6 jd, e7 ffz and e8 ts. For
// example, e2 is U+1F388, the balloon of ppb. Replacing that emoticon does not change the tab
// icon.
inline const TabIconSpec kTabIcons[] = {
    {"e1", U'\U0001F642'}, {"e2", U'\U0001F388'}, {"e3", U'\U0001F9C5'}, {"e4", U'\U0001F430'},
    {"e5", U'\U0001F648'}, {"e6", U'\U0001F44D'}, {"e7", U'\U0001F437'}, {"e8", U'\U0001F607'},
};

// Eight folders of 24 rows each, 192 pictures in total. Before adding a row, search the whole
// table for its name, not just its folder: the compiler accepts a second "star" under another
// folder, but the two would share one key in the catalogue. Near misses are fine, as with "cat" in
// ffz and "cat_smile" in tsj. The escape \U takes exactly eight hexadecimal digits, hence the
// leading zeros in U+270C. Being inline, the table is one object shared by the source files that
// include it.
inline const EmoticonSpec kEmoticons[] = {
    // mr: everyday faces
    {"mr", "smile", U'\U0001F642'}, {"mr", "grin", U'\U0001F600'}, {"mr", "laugh", U'\U0001F604'},
    {"mr", "joy", U'\U0001F602'}, {"mr", "rofl", U'\U0001F923'}, {"mr", "wink", U'\U0001F609'},
    {"mr", "blush", U'\U0001F60A'}, {"mr", "heart_eyes", U'\U0001F60D'}, {"mr", "kiss", U'\U0001F618'},
    {"mr", "yum", U'\U0001F60B'}, {"mr", "tongue", U'\U0001F61B'}, {"mr", "cool", U'\U0001F60E'},
    {"mr", "think", U'\U0001F914'}, {"mr", "neutral", U'\U0001F610'}, {"mr", "smirk", U'\U0001F60F'},
    {"mr", "sad", U'\U0001F61E'}, {"mr", "cry", U'\U0001F622'}, {"mr", "sob", U'\U0001F62D'},
    {"mr", "angry", U'\U0001F620'}, {"mr", "rage", U'\U0001F621'}, {"mr", "shock", U'\U0001F631'},
    {"mr", "sleepy", U'\U0001F634'}, {"mr", "sweat", U'\U0001F605'}, {"mr", "hug", U'\U0001F917'},
    // jd: classic gestures and symbols
    {"jd", "thumbsup", U'\U0001F44D'}, {"jd", "thumbsdown", U'\U0001F44E'}, {"jd", "clap", U'\U0001F44F'},
    {"jd", "ok_hand", U'\U0001F44C'}, {"jd", "victory", U'\U0000270C'}, {"jd", "pray", U'\U0001F64F'},
    {"jd", "wave", U'\U0001F44B'}, {"jd", "muscle", U'\U0001F4AA'}, {"jd", "handshake", U'\U0001F91D'},
    {"jd", "fist", U'\U0001F44A'}, {"jd", "heart", U'\U00002764'}, {"jd", "broken_heart", U'\U0001F494'},
    {"jd", "sparkling_heart", U'\U0001F496'}, {"jd", "rose", U'\U0001F339'}, {"jd", "tulip", U'\U0001F337'},
    {"jd", "cake", U'\U0001F382'}, {"jd", "gift", U'\U0001F381'}, {"jd", "fire", U'\U0001F525'},
    {"jd", "hundred", U'\U0001F4AF'}, {"jd", "star", U'\U00002B50'}, {"jd", "sun", U'\U00002600'},
    {"jd", "moon", U'\U0001F319'}, {"jd", "beer", U'\U0001F37A'}, {"jd", "coffee", U'\U00002615'},
    // ffz: pigs and farm animals
    {"ffz", "pig", U'\U0001F437'}, {"ffz", "pig_full", U'\U0001F416'}, {"ffz", "pig_nose", U'\U0001F43D'},
    {"ffz", "boar", U'\U0001F417'}, {"ffz", "cow", U'\U0001F42E'}, {"ffz", "ox", U'\U0001F402'},
    {"ffz", "sheep", U'\U0001F411'}, {"ffz", "goat", U'\U0001F410'}, {"ffz", "horse", U'\U0001F434'},
    {"ffz", "chicken", U'\U0001F414'}, {"ffz", "chick", U'\U0001F424'}, {"ffz", "hatching", U'\U0001F423'},
    {"ffz", "rooster", U'\U0001F413'}, {"ffz", "duck", U'\U0001F986'}, {"ffz", "dog", U'\U0001F436'},
    {"ffz", "cat", U'\U0001F431'}, {"ffz", "mouse", U'\U0001F42D'}, {"ffz", "hamster", U'\U0001F439'},
    {"ffz", "frog", U'\U0001F438'}, {"ffz", "turkey", U'\U0001F983'}, {"ffz", "corn", U'\U0001F33D'},
    {"ffz", "tractor", U'\U0001F69C'}, {"ffz", "sunflower", U'\U0001F33B'}, {"ffz", "egg", U'\U0001F95A'},
    // hz: monkeys and funny faces
    {"hz", "monkey_face", U'\U0001F435'}, {"hz", "monkey", U'\U0001F412'}, {"hz", "see_no_evil", U'\U0001F648'},
    {"hz", "hear_no_evil", U'\U0001F649'}, {"hz", "speak_no_evil", U'\U0001F64A'}, {"hz", "gorilla", U'\U0001F98D'},
    {"hz", "orangutan", U'\U0001F9A7'}, {"hz", "banana", U'\U0001F34C'}, {"hz", "peanuts", U'\U0001F95C'},
    {"hz", "clown", U'\U0001F921'}, {"hz", "nerd", U'\U0001F913'}, {"hz", "zany", U'\U0001F92A'},
    {"hz", "shush", U'\U0001F92B'}, {"hz", "monocle", U'\U0001F9D0'}, {"hz", "party_face", U'\U0001F973'},
    {"hz", "pleading", U'\U0001F97A'}, {"hz", "exploding", U'\U0001F92F'}, {"hz", "cowboy", U'\U0001F920'},
    {"hz", "hot_face", U'\U0001F975'}, {"hz", "cold_face", U'\U0001F976'}, {"hz", "woozy", U'\U0001F974'},
    {"hz", "yawn", U'\U0001F971'}, {"hz", "star_struck", U'\U0001F929'}, {"hz", "money_face", U'\U0001F911'},
    // ppb: party and music
    {"ppb", "balloon", U'\U0001F388'}, {"ppb", "party", U'\U0001F389'}, {"ppb", "confetti", U'\U0001F38A'},
    {"ppb", "sparkles", U'\U00002728'}, {"ppb", "fireworks", U'\U0001F386'}, {"ppb", "sparkler", U'\U0001F387'},
    {"ppb", "ribbon", U'\U0001F380'}, {"ppb", "crown", U'\U0001F451'}, {"ppb", "trophy", U'\U0001F3C6'},
    {"ppb", "medal", U'\U0001F3C5'}, {"ppb", "gem", U'\U0001F48E'}, {"ppb", "ring", U'\U0001F48D'},
    {"ppb", "microphone", U'\U0001F3A4'}, {"ppb", "headphone", U'\U0001F3A7'}, {"ppb", "music", U'\U0001F3B5'},
    {"ppb", "notes", U'\U0001F3B6'}, {"ppb", "guitar", U'\U0001F3B8'}, {"ppb", "drum", U'\U0001F941'},
    {"ppb", "champagne", U'\U0001F37E'}, {"ppb", "cheers", U'\U0001F942'}, {"ppb", "lollipop", U'\U0001F36D'},
    {"ppb", "candy", U'\U0001F36C'}, {"ppb", "icecream", U'\U0001F366'}, {"ppb", "bubble_tea", U'\U0001F9CB'},
    // ts: angels, sky and weather
    {"ts", "angel", U'\U0001F607'}, {"ts", "baby_angel", U'\U0001F47C'}, {"ts", "smiling_hearts", U'\U0001F970'},
    {"ts", "relieved", U'\U0001F60C'}, {"ts", "rainbow", U'\U0001F308'}, {"ts", "cloud", U'\U00002601'},
    {"ts", "sun_cloud", U'\U000026C5'}, {"ts", "rain", U'\U0001F327'}, {"ts", "snow", U'\U00002744'},
    {"ts", "snowman", U'\U000026C4'}, {"ts", "zap", U'\U000026A1'}, {"ts", "comet", U'\U00002604'},
    {"ts", "shooting_star", U'\U0001F320'}, {"ts", "glowing_star", U'\U0001F31F'}, {"ts", "full_moon_face", U'\U0001F31D'},
    {"ts", "sun_face", U'\U0001F31E'}, {"ts", "earth", U'\U0001F30F'}, {"ts", "rocket", U'\U0001F680'},
    {"ts", "ufo", U'\U0001F6F8'}, {"ts", "dove", U'\U0001F54A'}, {"ts", "butterfly", U'\U0001F98B'},
    {"ts", "cherry_blossom", U'\U0001F338'}, {"ts", "four_leaf", U'\U0001F340'}, {"ts", "umbrella", U'\U00002602'},
    // tsj: rabbits and cute animals
    {"tsj", "rabbit_face", U'\U0001F430'}, {"tsj", "rabbit", U'\U0001F407'}, {"tsj", "bear", U'\U0001F43B'},
    {"tsj", "panda", U'\U0001F43C'}, {"tsj", "koala", U'\U0001F428'}, {"tsj", "fox", U'\U0001F98A'},
    {"tsj", "tiger", U'\U0001F42F'}, {"tsj", "lion", U'\U0001F981'}, {"tsj", "unicorn", U'\U0001F984'},
    {"tsj", "penguin", U'\U0001F427'}, {"tsj", "owl", U'\U0001F989'}, {"tsj", "hedgehog", U'\U0001F994'},
    {"tsj", "sloth", U'\U0001F9A5'}, {"tsj", "otter", U'\U0001F9A6'}, {"tsj", "turtle", U'\U0001F422'},
    {"tsj", "whale", U'\U0001F433'}, {"tsj", "dolphin", U'\U0001F42C'}, {"tsj", "octopus", U'\U0001F419'},
    {"tsj", "bee", U'\U0001F41D'}, {"tsj", "ladybug", U'\U0001F41E'}, {"tsj", "snail", U'\U0001F40C'},
    {"tsj", "paw", U'\U0001F43E'}, {"tsj", "teddy", U'\U0001F9F8'}, {"tsj", "cat_smile", U'\U0001F63A'},
    // yct: onions, vegetables and food
    {"yct", "onion", U'\U0001F9C5'}, {"yct", "garlic", U'\U0001F9C4'}, {"yct", "carrot", U'\U0001F955'},
    {"yct", "broccoli", U'\U0001F966'}, {"yct", "eggplant", U'\U0001F346'}, {"yct", "tomato", U'\U0001F345'},
    {"yct", "potato", U'\U0001F954'}, {"yct", "mushroom", U'\U0001F344'}, {"yct", "pepper", U'\U0001F336'},
    {"yct", "avocado", U'\U0001F951'}, {"yct", "cucumber", U'\U0001F952'}, {"yct", "watermelon", U'\U0001F349'},
    {"yct", "strawberry", U'\U0001F353'}, {"yct", "peach", U'\U0001F351'}, {"yct", "grapes", U'\U0001F347'},
    {"yct", "apple", U'\U0001F34E'}, {"yct", "lemon", U'\U0001F34B'}, {"yct", "cherries", U'\U0001F352'},
    {"yct", "pineapple", U'\U0001F34D'}, {"yct", "noodles", U'\U0001F35C'}, {"yct", "dumpling", U'\U0001F95F'},
    {"yct", "rice", U'\U0001F35A'}, {"yct", "burger", U'\U0001F354'}, {"yct", "pizza", U'\U0001F355'},
};
