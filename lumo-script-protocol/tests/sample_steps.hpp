/*
 * Holds a constant table that gives the same step twice, as an object with named members and as an
 * array led by the op name. Tests read both texts and compare the results, so the two must
 * describe equal steps. Rows follow the step tags, from 0 for id_catalog to 60 for resize. The
 * table is inline constexpr, so files that include it share one copy, and its views point at
 * string literals that live as long as the program. A new kind needs a row here, because the
 * round-trip test compares the row count with kStepKindCount.
 */
#pragma once
// One step of every kind with every field set, in object form and in array form. Shared by the
// reader, document and fuzz tests.

#include <cstddef>
#include <string_view>

namespace lumo::script::protocol::testing {

// The two forms need not spell a value alike. memory_usage gives "1G" in one and 1000000000 in the
// other, and dialog_mode gives "scripted" against {"scripted":null}, so those rows also check that
// both spellings read to one value. A field added to a kind has to be added to both forms to be
// covered, since the round-trip test looks only at members that the row names.
struct KindSample {
  // Must equal Step::tag() for the step read from this row, and op_name_of(tag) must give that
  // step's op name. A kind inserted in the middle of the tags shifts the ones after it, so the
  // later rows have to be renumbered.
  std::size_t tag;
  // Flags that the writer leaves out when false, if_present of select and native of nav_back, are
  // true here: the round-trip test demands that each member given in this text is present in the
  // written step. Others are set against their default, such as expanded and in_process, which
  // default to true and are false here, so a reader that ignored them in one form would be caught.
  std::string_view object;
  // After the op name the elements have no names, so they must follow the kind's field order,
  // which the object text also uses. For drag that is id, from, to, steps, modifiers; swapping
  // from and to would still read without an error, as both are points, but the two forms would no
  // longer be equal.
  std::string_view array;
};

// clang-format off
inline constexpr KindSample kKindSamples[] = {
    {0, R"({"op":"id_catalog"})", R"(["id_catalog"])"},
    {1, R"({"op":"id_mounted"})", R"(["id_mounted"])"},
    {2, R"({"op":"wait_for","id":"a","timeout_secs":1.5})", R"(["wait_for","a",1.5])"},
    {3, R"({"op":"wait_idle"})", R"(["wait_idle"])"},
    {4, R"({"op":"memory_usage","fail_if_above":"1G"})", R"(["memory_usage",1000000000])"},
    {5, R"({"op":"memory_watch","interval_ms":100})", R"(["memory_watch",100])"},
    {6, R"({"op":"scroll_to","id":"a","edge":"top","x":1,"y":2})", R"(["scroll_to","a","top",1,2])"},
    {7, R"({"op":"tap","id":"a","if_present":true,"repeat":2,"at":[4,8],"modifiers":["ctrl"]})", R"(["tap","a",true,2,[4,8],["ctrl"]])"},
    {8, R"({"op":"key","key":"Return","id":"a","modifiers":["shift"]})", R"(["key","Return","a",["shift"]])"},
    {9, R"({"op":"drag","id":"a","from":[0,0],"to":[5,6],"steps":3,"modifiers":["alt"]})", R"(["drag","a",[0,0],[5,6],3,["alt"]])"},
    {10, R"({"op":"hover","id":"a","at":[1,1],"leave":true})", R"(["hover","a",[1,1],true])"},
    {11, R"({"op":"pan","id":"a","by":[0,-120],"steps":6})", R"(["pan","a",[0,-120],6])"},
    {12, R"({"op":"pinch","id":"a","scale":2,"steps":4})", R"(["pinch","a",2,4])"},
    {13, R"({"op":"submit","id":"a"})", R"(["submit","a"])"},
    {14, R"({"op":"input","id":"a","text":"t","key":"k","args":{"n":1}})", R"(["input","a","t","k",{"n":1}])"},
    {15, R"({"op":"set_value","id":"a","value":0.5})", R"(["set_value","a",0.5])"},
    {16, R"({"op":"toggle","id":"a","value":true})", R"(["toggle","a",true])"},
    {17, R"({"op":"activate","id":"a","index":3})", R"(["activate","a",3])"},
    {18, R"({"op":"select","id":"a","index":-2,"if_present":true})", R"(["select","a",-2,true])"},
    {19, R"({"op":"reorder","id":"a","from":1,"to":4})", R"(["reorder","a",1,4])"},
    {20, R"({"op":"undo"})", R"(["undo"])"},
    {21, R"({"op":"redo"})", R"(["redo"])"},
    {22, R"({"op":"expand","id":"a","row":"r","expanded":false})", R"(["expand","a","r",false])"},
    {23, R"({"op":"tree_move","id":"a","row":"r","parent":"p","index":2})", R"(["tree_move","a","r","p",2])"},
    {24, R"({"op":"delete_row","id":"a","row":5})", R"(["delete_row","a",5])"},
    {25, R"({"op":"swipe_row","id":"a","row":1,"edge":"end","action":2,"label":"Delete","key":"k"})", R"(["swipe_row","a",1,"end",2,"Delete","k"])"},
    {26, R"({"op":"web_eval","id":"a","script":"1+1","contains":"2","text":"t","timeout_secs":3})", R"(["web_eval","a","1+1","2","t",3])"},
    {27, R"({"op":"context_menu","id":"a","if_present":true,"item_id":"i","item":"Open","key":"k","path":["File"]})", R"(["context_menu","a",true,"i","Open","k",["File"]])"},
    {28, R"({"op":"menu","id":"a","item":"Quit","key":"k","path":["App","Quit"]})", R"(["menu","a","Quit","k",["App","Quit"]])"},
    {29, R"({"op":"toolbar","item":"b","text":"t","key":"k","args":{"a":[1]},"on":false,"index":0,"submit":true})", R"(["toolbar","b","t","k",{"a":[1]},false,0,true])"},
    {30, R"({"op":"assert_visible","id":"a"})", R"(["assert_visible","a"])"},
    {31, R"({"op":"assert_missing","id":"a"})", R"(["assert_missing","a"])"},
    {32, R"({"op":"assert_hidden","id":"a"})", R"(["assert_hidden","a"])"},
    {33, R"({"op":"assert_text","id":"a","text":"t","key":"k","args":{"x":"y"},"timeout_secs":2})", R"(["assert_text","a","t","k",{"x":"y"},2])"},
    {34, R"({"op":"assert_value","id":"a","value":[true,null]})", R"(["assert_value","a",[true,null]])"},
    {35, R"({"op":"assert_frame","id":"a","width":1,"height":2,"x":3,"y":4,"relative_to":"b","tolerance":0.5})", R"(["assert_frame","a",1,2,3,4,"b",0.5])"},
    {36, R"({"op":"sample_pixel","id":"a","x":1,"y":2,"color":"#000000","tolerance":8})", R"(["sample_pixel","a",1,2,"#000000",8])"},
    {37, R"({"op":"assert_opened_url","url":"https://x"})", R"(["assert_opened_url","https://x"])"},
    {38, R"({"op":"assert_announced","text":"t"})", R"(["assert_announced","t"])"},
    {39, R"({"op":"assert_native","id":"a","text":"t","number":1,"checked":true,"enabled":false,"visible":true})", R"(["assert_native","a","t",1,true,false,true])"},
    {40, R"({"op":"assert_no_placeholders","allow":["x"]})", R"(["assert_no_placeholders",["x"]])"},
    {41, R"({"op":"close_window","window":"w"})", R"(["close_window","w"])"},
    {42, R"({"op":"screenshot","name":"s","window":"w","in_process":false})", R"(["screenshot","s","w",false])"},
    {43, R"({"op":"pause","secs":0.25})", R"(["pause",0.25])"},
    {44, R"({"op":"deep_link","url":"tickora://x"})", R"(["deep_link","tickora://x"])"},
    {45, R"({"op":"open_url","url":"https://x"})", R"(["open_url","https://x"])"},
    {46, R"({"op":"navigate","route":"/detail/AAPL"})", R"(["navigate","/detail/AAPL"])"},
    {47, R"({"op":"nav_back","native":true})", R"(["nav_back",true])"},
    {48, R"({"op":"assert_route","route":"/"})", R"(["assert_route","/"])"},
    {49, R"({"op":"dialog_mode","mode":"scripted"})", R"(["dialog_mode",{"scripted":null}])"},
    {50, R"({"op":"assert_not_presented"})", R"(["assert_not_presented"])"},
    {51, R"({"op":"assert_presented","title":"T"})", R"(["assert_presented","T"])"},
    {52, R"({"op":"respond","button":1,"text":"t","path":"p","dismiss":true})", R"(["respond",1,"t","p",true])"},
    {53, R"({"op":"a11y_audit","id":"a"})", R"(["a11y_audit","a"])"},
    {54, R"({"op":"tests"})", R"(["tests"])"},
    {55, R"({"op":"run_tests","filter":["f"],"shots":"always","timeout_secs":9,"case_timeout_secs":3})", R"(["run_tests",["f"],"always",9,3])"},
    {56, R"({"op":"focus","id":"a","focused":true})", R"(["focus","a",true])"},
    {57, R"({"op":"assert_focused","id":"a","focused":false})", R"(["assert_focused","a",false])"},
    {58, R"({"op":"expect_exit","within":2})", R"(["expect_exit",2])"},
    {59, R"({"op":"size_class","width":"compact","height":"medium"})", R"(["size_class","compact","medium"])"},
    {60, R"({"op":"resize","width":800,"height":600,"restore":true})", R"(["resize",800,600,true])"},
};
// clang-format on

}  // namespace lumo::script::protocol::testing
