// comment document.cookie
function f(v) {
  document.cookie = "id=" + v +
    "; path=/"
}
var s = "a\"b\
 document.cookie = 1";
var old = document.cookie
document.cookie
 = 2
