n = 0
function sub()
  n = n + 1
end
for i = 0, 19999999 do
  sub()
end
