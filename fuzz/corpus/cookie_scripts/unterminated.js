x = "unterminated
document.cookie = 1
